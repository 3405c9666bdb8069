#include "setup/tempsession.h"

#include "base/appsettings.h"
#include "base/settingskeys.h"
#include "params/mediaclassification.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/videoinput.h"
#include "videoinput/videoinputfactory.h"

#include <QFileInfo>
#include <QUrl>

int tempSessionInputType(const QString &path)
{
    if (MediaClassification::isRemoteUrl(path)) {
        // The name of the picture is in the URL's path; a query or a
        // fragment may follow it.
        const QString name = QUrl(path).path();
        return MediaClassification::isStillImageFile(name) ? VideoInput::TestImage : VideoInput::Video;
    }
    // A bare video ID names an online video, unless a file has that name.
    if (!QFileInfo::exists(path) && VideoInputVideo::isYoutubeLink(path))
        return VideoInput::Video;
    return VideoInput::Slideshow;
}

QList<LayerSpec> buildTempSession(const QString &path, const TempSessionChoices &choices)
{
    InputArgs args;
    const int type = tempSessionInputType(path);
    switch (type) {
    case VideoInput::TestImage:
        args.path = path;
        args.continuous = false;
        break;
    case VideoInput::Video:
        args.videoPath = path;
        args.audioStream = choices.audioSelection;
        args.subtitleStream = choices.subtitleSelection;
        // Alone in the session: nothing else to show once it ends.
        args.looping = true;
        args.autostart = true;
        break;
    default: args.slideshowPath = path; break;
    }
    LayerSpec spec;
    spec.input = VideoInputFactory::create(type, args);
    if (auto *slideshow = qobject_cast<VideoInputSlideshow *>(spec.input.data()))
        slideshow->setVideoStreams(choices.audioSelection, choices.subtitleSelection);
    if (spec.input)
        spec.input->setLayoutOverride(choices.layout);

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

void applyStartOptions(ViewConfig &config)
{
    AppSettings &settings = appSettings();
    config.startFullscreen = SettingsKeys::readGlobal(settings, Setting::Fullscreen).toBool();
    config.rearrangeDisplays = !SettingsKeys::readGlobal(settings, Setting::PacificFullscreen).toBool();
    config.showHsw = SettingsKeys::readGlobal(settings, Setting::ShowHsw).toBool();
    config.showHud = SettingsKeys::readGlobal(settings, Setting::ShowHud).toBool();
    config.gamepad = SettingsKeys::readGlobal(settings, Setting::Gamepad).toBool();
    config.multisample = SettingsKeys::readGlobal(settings, Setting::Multisample).toInt();
    config.gimbalPort = SettingsKeys::readGlobal(settings, Setting::GimbalPort).toString();
}

ViewConfig tempSessionConfig(const QString &path, const TempSessionChoices &choices)
{
    ViewConfig config;
    config.layers = buildTempSession(path, choices);
    config.sessionGroup.clear();
    config.scene = nullptr;
    config.native = true;
    applyStartOptions(config);
    return config;
}
