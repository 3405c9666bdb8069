/*
 * Maps an input type number to a newly allocated input and passes each constructor only the
 * InputArgs fields of its own group. The returned shared pointer owns the object, and a number
 * that matches no case gives an empty pointer.
 */
#include "videoinput/videoinputfactory.h"

#include "videoinput/camera/videoinputopencv.h"
#include "videoinput/capturecard/capturecardlibrary.h"
#include "videoinput/capturecard/videoinputblackmagic.h"
#include "videoinput/desktop/videoinputdisplay.h"
#include "videoinput/network/videoinputnetworkmjpeg.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/stills/videoinputtestimage.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/videoinput.h"
#include "videoinput/videoinputdummy.h"

#include <QUrl>

QSharedPointer<VideoInput> VideoInputFactory::create(int type, const InputArgs &args)
{
    switch (type) {
    case VideoInput::TestImage:
        return QSharedPointer<VideoInput>(new VideoInputTestImage(args.path, args.continuous));
    case VideoInput::Slideshow:
        return QSharedPointer<VideoInput>(new VideoInputSlideshow(args.slideshowPath));
    case VideoInput::Dummy: return QSharedPointer<VideoInput>(new VideoInputDummy());
    case VideoInput::Video: {
        auto *video = new VideoInputVideo(args.videoPath, args.audioStream, args.subtitleStream);
        // Looping and autostart are set through setters before the pointer is handed out, so the
        // caller gets an input that is already configured.
        video->setLooping(args.looping);
        video->setAutostart(args.autostart);
        return QSharedPointer<VideoInput>(video);
    }
    case VideoInput::NetworkMjpeg:
        // The field text is trimmed before QUrl::fromUserInput parses it, so stray spaces never
        // reach the address, and a bare host name gets a scheme added.
        return QSharedPointer<VideoInput>(
            new VideoInputNetworkMjpeg(QUrl::fromUserInput(args.url.trimmed()), args.user, args.password));
    case VideoInput::Display: return QSharedPointer<VideoInput>(new VideoInputDisplay());
    case VideoInput::OpenCv: return QSharedPointer<VideoInput>(new VideoInputOpenCV(args.cameraIndex));
    case VideoInput::Blackmagic:
        return QSharedPointer<VideoInput>(new VideoInputBlackmagic(
            args.deckLinkMode, args.deckLinkPixelFormat, args.deckLinkStep, CaptureCardLibrary::load()));
    default: return {};
    }
}
