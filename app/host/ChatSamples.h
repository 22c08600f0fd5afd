#pragma once
// What the walk has the testbed's chat server deliver from another member: a
// camera picture as JPEG bytes and a voice message (its i32 length in
// milliseconds, then a speex-in-ogg file), made here as the other member's
// phone would.

#include <string>

namespace host {

std::string samplePictureJpeg();
// Speech-like sound of the length; "" when the file could not be written.
std::string sampleVoiceMessage(double seconds);

}  // namespace host
