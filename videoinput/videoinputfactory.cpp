#include "videoinput/videoinputfactory.h"

#include "videoinput/videoinput.h"
#include "videoinput/videoinputdummy.h"
#include "videoinput/videoinputslideshow.h"
#include "videoinput/videoinputtestimage.h"

QSharedPointer<VideoInput> VideoInputFactory::create(int type, const InputArgs &args)
{
    switch (type) {
    case VideoInput::TestImage:
        return QSharedPointer<VideoInput>(new VideoInputTestImage(args.path, args.continuous));
    case VideoInput::Slideshow:
        return QSharedPointer<VideoInput>(new VideoInputSlideshow(args.slideshowPath));
    case VideoInput::Dummy: return QSharedPointer<VideoInput>(new VideoInputDummy());
    // Network MJPEG, camera, video file, DeckLink and desktop capture inputs
    // are not part of this build yet; their layers stay empty until they are.
    case VideoInput::NetworkMjpeg:
    case VideoInput::OpenCv:
    case VideoInput::Video:
    case VideoInput::Blackmagic:
    case VideoInput::Display:
    default: return {};
    }
}
