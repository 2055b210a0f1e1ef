#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <juce_core/juce_core.h>

#include "cabinets/ir_folders.h"

// The factory responses a product may use, read once per product from its
// factory folder and kept until the program ends.
namespace velomamp::cabs {

// What the cabinet library needs of a product descriptor.
struct CabinetProduct {
    juce::String key;        // "SorrelbyAmp"
    bool bassChain = false;  // bass products have no factory responses
};

// One resolved row of the factory table.
struct FactoryIr {
    const void* data = nullptr;  // the response file's bytes, or null
    std::int32_t size = 0;
    const char* group = nullptr;  // the row's group, or null
    bool listed = false;          // the product's set list names the row (or there is no list)
    std::int32_t row = -1;        // the table row this came from, -1 for none
};

// The process-wide caches. shared() is the program's, over the real factory
// folder; tests make their own over a temporary one. Any thread.
class FactoryIrLibrary {
public:
    explicit FactoryIrLibrary(FolderRoots roots);
    FactoryIrLibrary(const FactoryIrLibrary&) = delete;
    FactoryIrLibrary& operator=(const FactoryIrLibrary&) = delete;

    static FactoryIrLibrary& shared();

    // The row for a factory index (clamped to the table): its bytes when the
    // set list names its file and the file was read, or the bytes the state
    // reader found for it; an unlisted row resolves to the default row.
    // Nothing for a bass-chain product. The bytes live until the program ends.
    FactoryIr get(const CabinetProduct& product, int index);

    // Keeps the bytes of one factory file found when a state was restored;
    // an entry present for {product key, index} stays.
    void addOnDemand(const juce::String& productKey, int index,
                     std::shared_ptr<const juce::MemoryBlock> bytes);

    // The state reader's fallback for a factory response that is missing from
    // the cache: reads the row's file straight from the factory folder, listed
    // or not, and keeps it with addOnDemand. False when nothing was read.
    bool loadOnDemand(const juce::String& productKey, int index);

    const FolderRoots& getRoots() const noexcept { return roots; }

private:
    struct Loaded {
        const char* group = nullptr;
        juce::String fileName;
        std::shared_ptr<const juce::MemoryBlock> bytes;
        bool listed = false;
    };
    using Rows = std::vector<FactoryIr>;

    const Rows& rowsFor(const juce::String& key);

    FolderRoots roots;
    std::mutex rowsMutex;
    std::map<std::string, Rows> rows;
    std::mutex loadedMutex;
    std::map<std::string, std::vector<Loaded>> loaded;
    std::mutex onDemandMutex;
    std::map<std::pair<std::string, std::int32_t>, std::shared_ptr<const juce::MemoryBlock>> onDemand;
};

// The program's factory rows (FactoryIrLibrary::shared().get).
FactoryIr factoryIrs(const CabinetProduct& product, int index);

}  // namespace velomamp::cabs
