#pragma once

// libjpeg's errors turned into a jump back to the caller's setjmp, with the
// library's own words kept; a warning about corrupt data is kept too, so the
// reference decodings can count it as a failure. Shared by the read-back
// test and tools/read_back.cpp.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" inline void JumpOnJpegError(j_common_ptr cinfo)
{
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

extern "C" inline void KeepJpegWarning(j_common_ptr cinfo, int level)
{
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    if (level < 0 && error->message[0] == 0) (*cinfo->err->format_message)(cinfo, error->message);
}
