/*
 * Builds the product table at compile time and answers lookups, page links and folder paths from
 * it. Each product's texts are joined into fixed buffers, records then view those buffers, and the
 * table pairs each product id with its record. The lookups go through one search by id, and the
 * folder functions add the resulting name to a base path.
 */
#include "constants/products.h"

#include <cstdlib>

#include <algorithm>

namespace velomamp {

namespace {

// Fixed storage for the texts that are joined from parts at compile time, so
// the whole table stays constant data.
struct JoinedText {
    // Room for the longest joined text, now a 59-character guitar page address. A longer one than
    // 96 fails to compile, since the write past the end happens in a constant expression.
    char chars[96]{};
    std::size_t length = 0;

    // Points into this object, so the view is valid only as long as the object stays in place.
    constexpr std::string_view view() const { return {chars, length}; }
};

// Callers with only two parts pass an empty third one.
constexpr JoinedText join(std::string_view a, std::string_view b, std::string_view c) {
    JoinedText out;
    for (auto part : {a, b, c})
        for (char ch : part) out.chars[out.length++] = ch;
    return out;
}

enum class Category { generic, guitar, bass };

constexpr std::string_view pagePath(Category category) {
    switch (category) {
        case Category::guitar:
            return "/tarnwick/guitar-amps/";
        case Category::bass:
            return "/tarnwick/bass-amps/";
        case Category::generic:
            break;
    }
    return "/tarnwick/";
}

struct ProductTexts {
    std::string_view key;
    std::string_view displayName;
    std::string_view slug;
    JoinedText webPage;
    JoinedText repository;
};

// For "SorrelbyAmp" the page path gains the guitar section and ends in "sorrelby-amp", and the
// repository becomes "quillfen-sorrelby-amp".
constexpr ProductTexts texts(std::string_view key, std::string_view displayName, std::string_view slug,
                             Category category) {
    return {key, displayName, slug, join(makerWebSite, pagePath(category), slug),
            join("quillfen-", slug, "")};
}

constexpr std::array<ProductTexts, 12> productTexts{{
    texts("VelomAmp", "Guitar Amp", "guitar-amp", Category::generic),
    texts("VelomBass", "Bass Amp", "bass-amp", Category::generic),
    texts("WexmoorAmp", "Wexmoor Amp", "wexmoor-amp", Category::guitar),
    texts("KestwellAmp", "Kestwell Amp", "kestwell-amp", Category::guitar),
    texts("DunmarrowAmp", "Dunmarrow Amp", "dunmarrow-amp", Category::guitar),
    texts("SorrelbyAmp", "Sorrelby Amp", "sorrelby-amp", Category::guitar),
    texts("TollarinAmp", "Tollarin Amp", "tollarin-amp", Category::guitar),
    texts("OstrevaneAmp", "Ostrevane Amp", "ostrevane-amp", Category::guitar),
    texts("CorvelleAmp", "Corvelle Amp", "corvelle-amp", Category::guitar),
    texts("PellacordBass", "Pellacord Bass", "pellacord-bass", Category::bass),
    texts("BrackwendBass", "Brackwend Bass", "brackwend-bass", Category::bass),
    texts("ZelvithBass", "Zelvith Bass", "zelvith-bass", Category::bass),
}};

// Takes the texts by reference because the record keeps views into their buffers; a copy would
// leave those views dangling.
constexpr ProductInfo recordOf(const ProductTexts& t) {
    // Positional, so the order must follow the fields of ProductInfo; the slug is given twice, the
    // second time as the service name.
    return {"Quillfen",          t.displayName, t.slug, t.webPage.view(),
            t.repository.view(), t.slug,        {},     0xff9778ffu};
}

constexpr auto productRecords = [] {
    std::array<ProductInfo, productTexts.size()> records{};
    for (std::size_t i = 0; i < records.size(); ++i) records[i] = recordOf(productTexts[i]);
    return records;
}();

juce::String fromView(std::string_view text) {
    // The length is passed because a view need not end in a NUL.
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

}  // namespace

constinit const std::array<ProductTableRow, 12> productTable = [] {
    std::array<ProductTableRow, 12> rows{};
    // Key and record share index i, as both arrays come from productTexts in the same order.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = {productTexts[i].key, &productRecords[i]};
    return rows;
}();

const ProductInfo* findProduct(std::string_view productId) noexcept {
    const auto row = std::find_if(productTable.begin(), productTable.end(),
                                  [productId](const ProductTableRow& r) { return r.key == productId; });
    return row == productTable.end() ? nullptr : row->record;
}

juce::String productPageLink(const char* productId, bool standalone) {
    // Null is caught first, since building a string_view from a null pointer is undefined.
    const ProductInfo* product = productId == nullptr ? nullptr : findProduct(productId);
    if (product == nullptr) return {};
    return fromView(product->webPage) + "?utm_source=" + fromView(product->slug) +
           "&utm_medium=" + (standalone ? "app" : "plugin");
}

juce::String productFolderName(std::string_view productId) {
    const ProductInfo* product = findProduct(productId);
    // The display name becomes part of the path on disk, so changing it in productTexts makes the
    // product look in a different folder.
    return fromView(product != nullptr ? product->displayName : productId);
}

juce::File productDataFolder(std::string_view productId, const juce::File& userDataFolder) {
    return userDataFolder.getChildFile("Quillfen")
        .getChildFile("Amps")
        .getChildFile(productFolderName(productId));
}

juce::File userDataFolder() {
    // JUCE reads only ~/.config on Linux; the XDG variable comes first.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
        xdg != nullptr && *xdg != '\0' && juce::File::isAbsolutePath(juce::String::fromUTF8(xdg)))
        return juce::File(juce::String::fromUTF8(xdg));
    // Reached when the variable is unset, empty or relative.
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
}

juce::File productDataFolder(std::string_view productId) {
    return productDataFolder(productId, userDataFolder());
}

}  // namespace velomamp
