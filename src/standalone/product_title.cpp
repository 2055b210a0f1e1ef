/*
 * Copies both name strings byte by byte, changing only the ASCII apostrophe, so the bytes of other
 * UTF-8 characters pass through unaltered.
 */
#include "standalone/product_title.h"

namespace velomamp {

namespace {

void appendCurled(std::string& out, std::string_view text) {
    for (const char c : text) {
        if (c == '\'')
            out += "\xE2\x80\x99";
        else
            out += c;
    }
}

}  // namespace

std::string productTitle(const ProductInfo& product) {
    std::string title;
    appendCurled(title, product.maker);
    title += ' ';
    appendCurled(title, product.displayName);
    return title;
}

}  // namespace velomamp
