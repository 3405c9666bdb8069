#include "setup/tempsession.h"

#include "base/appsettings.h"
#include "base/settingskeys.h"
#include "videoinput/videoinput.h"
#include "videoinput/videoinputfactory.h"

QList<LayerSpec> buildTempSession(const QString &path)
{
    InputArgs args;
    args.slideshowPath = path;
    LayerSpec spec;
    spec.input = VideoInputFactory::create(VideoInput::Slideshow, args);

    // The set is bound to the full group path the settings report once both
    // groups are entered.
    AppSettings &settings = appSettings();
    settings.beginGroup(QLatin1String(SettingsKeys::kTempSession));
    settings.beginGroup(QLatin1String(SettingsKeys::kDesc));
    const QString group = settings.group();
    settings.endGroup();
    settings.endGroup();
    if (spec.input)
        spec.input->setDescriptionGroup(group);
    return { spec };
}

ViewConfig tempSessionConfig(const QString &path)
{
    ViewConfig config;
    config.layers = buildTempSession(path);
    config.sessionGroup.clear();
    config.scene = nullptr;
    config.native = true;

    AppSettings &settings = appSettings();
    settings.beginGroup(QLatin1String(SettingsKeys::kGlobal));
    config.startFullscreen = SettingsKeys::read(settings, Setting::Fullscreen).toBool();
    config.rearrangeDisplays = !SettingsKeys::read(settings, Setting::PacificFullscreen).toBool();
    config.showHsw = SettingsKeys::read(settings, Setting::ShowHsw).toBool();
    config.showHud = SettingsKeys::read(settings, Setting::ShowHud).toBool();
    config.gamepad = SettingsKeys::read(settings, Setting::Gamepad).toBool();
    config.multisample = SettingsKeys::read(settings, Setting::Multisample).toInt();
    settings.endGroup();
    return config;
}
