/*
 * Resolves which cabinet response the saved state asks for, records what was last installed, and
 * brings user files into the state. A user key in the tree outranks the factory index, and the
 * resolved choice is reduced to a tag that the install record compares to skip repeated work. User
 * files pass through one path that reads, decodes, stores and then writes the tree's keys, also
 * when a bass product adopts its first usable file.
 */
#include "cabinets/ir_choice.h"

#include <algorithm>
#include <cmath>

#include "cabinets/ir_decode.h"
#include "cabinets/user_irs.h"
#include "constants/factory_irs.h"

namespace velomamp::cabs {

IrChoice IrChoice::fromState(const juce::ValueTree& tree, float cabIrValue, const EmbeddedIrStore& store,
                             const CabinetProduct& product, bool cabinetMode, FactoryIrLibrary& factory) {
    IrChoice choice;
    // Clamping happens before the cast, since converting an out-of-range double to an integer is
    // undefined. NaN and negative infinity give row 0, positive infinity the last row.
    const double rounded = std::nearbyint(static_cast<double>(cabIrValue));
    choice.factoryIndex =
        std::isfinite(rounded)
            ? static_cast<std::int32_t>(std::clamp(rounded, 0.0, double(factoryIrCount - 1)))
            : (rounded > 0 ? factoryIrCount - 1 : 0);
    const auto key = tree.getProperty("cab_ir_user").toString();
    if (key.isNotEmpty()) {
        if (const auto* block = store.find(key)) {
            choice.data = block;
            choice.userKey = key;
            choice.name = tree.getProperty("cab_ir_name").toString();
            choice.origin = tree.getProperty("cab_ir_from").toString();
        } else {
            const auto name = tree.getProperty("cab_ir_name").toString();
            choice.missingName = name.isNotEmpty() ? name : key;
        }
        // A user key ends the search even when its bytes are absent, so a lost user response is
        // reported as missing and not replaced by a factory one.
        return choice;
    }
    if (cabinetMode) return choice;
    const FactoryIr row = factory.get(product, choice.factoryIndex);
    // The name comes from row.row, the row the library resolved to, which can differ from
    // factoryIndex when that row is unlisted.
    if (!product.bassChain && row.data == nullptr && row.listed && row.row >= 0)
        choice.missingName = factoryIrTable[static_cast<std::size_t>(row.row)].fileName;
    return choice;
}

juce::String IrChoice::sourceTag() const {
    // Must come first: a missing response also has null data and would otherwise be tagged as a
    // factory one.
    if (missingName.isNotEmpty()) return "missing:" + missingName;
    if (data == nullptr) return "factory:" + juce::String(factoryIndex);
    return "user:" + userKey;
}

bool InstalledIr::install(std::shared_ptr<const juce::MemoryBlock> newBytes, const juce::String& newTag,
                          std::shared_ptr<const CabParts> newParts) {
    // Only the tag is compared, so different bytes under the same tag are ignored.
    if (installed && tag == newTag) return false;
    bytes = std::move(newBytes);
    ++installCount;
    installed = true;
    parts = std::move(newParts);
    tag = newTag;
    return true;
}

juce::String storeUserIrFile(EmbeddedIrStore& store, juce::ValueTree& tree, const juce::File& file,
                             const juce::File& irsFolder) {
    const auto bytes = readUserIrFile(file);
    // The decoder serves purely as a test here; running it before the store keeps undecodable
    // files out.
    if (!bytes || decodeIr(bytes->getData(), bytes->getSize()) == nullptr) return {};
    const auto key = store.add(*bytes);
    if (key.isNotEmpty() && tree.isValid()) writeUserIrKeys(tree, file, irsFolder, key);
    return key;
}

void adoptFirstUserIr(juce::ValueTree tree, EmbeddedIrStore& store, const CabinetProduct& product,
                      const juce::File& irsFolder) {
    if (!tree.isValid() || !product.bassChain) return;
    if (!tree.hasType("state")) {
        // The by-value ValueTree still refers to the caller's node, so keys written below reach
        // the original tree.
        for (auto child : tree) adoptFirstUserIr(child, store, product, irsFolder);
        return;
    }
    if (tree.getProperty("cab_ir_user").toString().isNotEmpty()) return;
    juce::Array<juce::File> files;
    flattenIrTree(scanUserIrs(irsFolder), files);
    for (const auto& file : files)
        if (storeUserIrFile(store, tree, file, irsFolder).isNotEmpty()) return;
}

}  // namespace velomamp::cabs
