#include "core/TextUtils.h"

namespace app {

std::string cutCharacters(const std::string& text, std::size_t maxUnits) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Four UTF-8 bytes are a code point beyond the 16-bit plane: a surrogate pair.
        const std::size_t need = bytes == 4 ? 2 : 1;
        if (units + need > maxUnits) return text.substr(0, i);
        units += need;
        i += bytes;
    }
    return text;
}

}  // namespace app
