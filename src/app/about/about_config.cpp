/*
 * Fills in the product's texts and turns the embedded SVG into the logo painter; every other field
 * keeps its default.
 */
#include "app/about/about_config.h"

#include "BinaryData.h"

namespace velomamp {

tarnwick::appkit::AboutConfig aboutConfig(const juce::String& productId, const juce::String& byline,
                                          const juce::String& productPage) {
    tarnwick::appkit::AboutConfig config;
    config.productId = productId;
    config.byline = byline;
    config.productPage = productPage;
    // Shared ownership is moved into the painter, so the drawing can outlive this call.
    std::shared_ptr<juce::Drawable> logo =
        juce::Drawable::createFromImageData(BinaryData::quillfenlogo_svg, BinaryData::quillfenlogo_svgSize);
    config.logo = tarnwick::appkit::centredDrawablePainter(std::move(logo));
    return config;
}

}  // namespace velomamp
