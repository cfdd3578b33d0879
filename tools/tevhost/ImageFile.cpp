/*
 * Converts between picture files and four-channel images in memory, with stb doing the decoding
 * and the PNG encoding. The zlib function stands ahead of the stb includes because the encoder is
 * compiled into this file and calls it through a macro. File handles are opened and closed here
 * rather than by stb, so that system errors can be reported with their reason.
 */
#include "tools/tevhost/ImageFile.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// stb_image_write's own deflate is several times slower than zlib at a
// similar size; frames are written at zlib's fastest setting, which costs
// about a tenth in size against the default and halves the time.
static unsigned char* compressWithZlib(unsigned char* data, int dataLength, int* outLength, int /*quality*/) {
    // compressBound gives the worst-case size, so compress2 can't run out of room. The same
    // variable then receives the real length.
    uLongf capacity = compressBound(static_cast<uLong>(dataLength));
    // Has to come from malloc, because stb_image_write releases the returned buffer with free.
    auto* out = static_cast<unsigned char*>(std::malloc(capacity));
    if (out == nullptr)
        return nullptr;
    if (compress2(out, &capacity, data, static_cast<uLong>(dataLength), 1) != Z_OK) {
        std::free(out);
        // A null result makes stb's PNG writer answer 0, which writePng reports as a failed
        // encoding.
        return nullptr;
    }
    *outLength = static_cast<int>(capacity);
    return out;
}

// These macros only take effect when defined before the header is included. The STATIC ones keep
// stb's functions local to this file.
#define STBIW_ZLIB_COMPRESS compressWithZlib
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

namespace tevhost {
namespace {

// A dot before the last slash belongs to a directory: "shots.v2/frame" gives an empty string,
// "a/B.PNG" gives "png".
std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The callback can't return an error, so a short write shows up only in the stream's error flag,
// which writePng checks.
void writeToFile(void* context, void* data, int size) {
    std::FILE* file = static_cast<std::FILE*>(context);
    std::fwrite(data, 1, static_cast<size_t>(size), file);
}

}  // namespace

hostkit::Image loadImage(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        throw std::runtime_error("cannot read input " + path + ": " + std::strerror(errno));
    int width = 0, height = 0, channels = 0;
    // The final 4 forces RGBA output whatever the file holds; channels receives the file's own
    // count and isn't used.
    stbi_uc* pixels = stbi_load_from_file(file, &width, &height, &channels, 4);
    std::fclose(file);
    if (pixels == nullptr)
        throw std::runtime_error("cannot read input " + path + ": " + stbi_failure_reason());
    hostkit::Image image(width, height);
    std::memcpy(image.pixels.data(), pixels, image.byteSize());
    stbi_image_free(pixels);
    return image;
}

// Judges by the name alone; the file isn't opened and need not exist.
bool isStillImagePath(const std::string& path) {
    const std::string extension = lowerExtension(path);
    return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "bmp" ||
           extension == "tga";
}

void writePng(const std::string& path, const hostkit::Image& image, const std::string& shownPath) {
    const std::string& name = shownPath.empty() ? path : shownPath;
    // Trying every row filter and keeping the best (stb's default) doubles
    // the time for a few percent in size; "Up" alone is close to it.
    stbi_write_force_png_filter = 2;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + name + ": " + std::strerror(errno));
    const int ok = stbi_write_png_to_func(writeToFile, file, image.width, image.height, 4, image.pixels.data(),
                                          static_cast<int>(image.rowBytes()));
    // The flag must be read before fclose ends the stream. fclose also flushes buffered bytes, so
    // a full disk may show only in its result.
    const bool writeFailed = std::ferror(file) != 0;
    const bool closeFailed = std::fclose(file) != 0;
    if (!ok || writeFailed || closeFailed)
        throw std::runtime_error("cannot write " + name + ": " + (ok ? std::strerror(errno) : "PNG encoding failed"));
}

}  // namespace tevhost
