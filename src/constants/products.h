#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <juce_core/juce_core.h>

// The product family: one constant record per product, looked up by product
// id. The table is constant data, complete before any code runs, and read
// from every thread without a lock.
namespace velomamp {

// The maker's web site; every product page lives below it.
inline constexpr std::string_view makerWebSite = "https://www.quillfen.com";

// The public facts of one product. Texts are UTF-8 views, not NUL-terminated.
struct ProductInfo {
    std::string_view maker;        // "Quillfen"
    std::string_view displayName;  // "Sorrelby Amp"
    std::string_view slug;         // "sorrelby-amp"
    std::string_view webPage;      // the product's page on the maker's site
    std::string_view repository;   // "quillfen-" + slug
    std::string_view serviceName;  // the slug
    std::string_view extra;        // empty
    std::uint32_t accent;          // ARGB
};

struct ProductTableRow {
    std::string_view key;  // the product id
    const ProductInfo* record;
};

extern const std::array<ProductTableRow, 12> productTable;

// The record of a product id, or null. Exact and case-sensitive; any thread.
const ProductInfo* findProduct(std::string_view productId) noexcept;
inline const ProductInfo* findProduct(const char* chars, std::size_t length) noexcept {
    return chars == nullptr ? nullptr : findProduct(std::string_view(chars, length));
}

// The product's page with its tracking query: webPage + "?utm_source=" + slug
// + "&utm_medium=" + "app" (standalone) or "plugin"; empty for an id that is
// not in the table (or null).
juce::String productPageLink(const char* productId, bool standalone);

// The name of the product's folder: its display name, or the id itself when
// no product has that id.
juce::String productFolderName(std::string_view productId);

// The product's data folder below `userDataFolder`: "Quillfen", "Amps", then
// the product's folder. Only builds the path.
juce::File productDataFolder(std::string_view productId, const juce::File& userDataFolder);

// The user's application-data folder: $XDG_CONFIG_HOME when it is an
// absolute path, else ~/.config.
juce::File userDataFolder();

// The same below the user's application-data folder.
juce::File productDataFolder(std::string_view productId);

}  // namespace velomamp
