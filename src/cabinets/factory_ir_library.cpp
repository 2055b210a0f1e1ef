/*
 * Hands out factory cabinet responses as plain pointers and sizes, reading a product's files on
 * the first request for it. loaded owns the bytes read then, rows holds the views built from them,
 * and onDemand owns bytes added later for single rows. get tries the rows first and the on-demand
 * bytes second. rowsMutex is taken before loadedMutex, an order new code has to keep;
 * onDemandMutex is taken with neither of them held.
 */
#include "cabinets/factory_ir_library.h"

#include <algorithm>
#include <filesystem>

#include "constants/factory_irs.h"

namespace velomamp::cabs {
namespace {

// A factory file is a response of at most 5 s; anything larger is not one.
constexpr juce::int64 maxFactoryFileBytes = 64 << 20;

std::shared_ptr<const juce::MemoryBlock> readWhole(const juce::File& file) {
    std::error_code error;
    // The error_code form reports a failed lookup as false instead of throwing, and a folder is
    // turned away here too.
    if (!std::filesystem::is_regular_file(file.getFullPathName().toStdString(), error)) return nullptr;
    if (file.getSize() > maxFactoryFileBytes) return nullptr;
    auto block = std::make_shared<juce::MemoryBlock>();
    if (!file.loadFileAsData(*block) || block->getSize() == 0) return nullptr;
    return block;
}

}  // namespace

FactoryIrLibrary::FactoryIrLibrary(FolderRoots roots_) : roots(std::move(roots_)) {}

FactoryIrLibrary& FactoryIrLibrary::shared() {
    static FactoryIrLibrary library(FolderRoots::system());
    return library;
}

const FactoryIrLibrary::Rows& FactoryIrLibrary::rowsFor(const juce::String& productKey) {
    // Called with rowsMutex held.
    const std::string key = productKey.toStdString();
    if (const auto it = rows.find(key); it != rows.end()) return it->second;
    std::vector<Loaded>* records = nullptr;
    {
        std::lock_guard<std::mutex> lock(loadedMutex);
        auto it = loaded.find(key);
        if (it == loaded.end()) {
            const auto folder = factoryFolder(productKey, roots);
            const auto set = readIrSet(folder, productKey);
            std::vector<Loaded> list;
            for (const auto& row : factoryIrTable) {
                Loaded record;
                record.group = row.group;
                const auto path = factoryIrPath(row.group, row.fileName);
                const bool named = set.contains(path, false);
                // An empty set names nothing, so no file is read, yet each row counts as listed
                // and get can still look for on-demand bytes.
                record.listed = named || set.isEmpty();
                if (named && folder != juce::File()) {
                    record.bytes = readWhole(folder.getChildFile(path));
                    if (record.bytes != nullptr) record.fileName = row.fileName;
                }
                // Rows without bytes are added too: a record's position has to equal its row in
                // factoryIrTable, as get indexes by it.
                list.push_back(std::move(record));
            }
            it = loaded.emplace(key, std::move(list)).first;
        }
        records = &it->second;
    }
    Rows list;
    for (std::size_t i = 0; i < records->size(); ++i) {
        const auto& record = (*records)[i];
        FactoryIr ir;
        // This is a view into the block the record owns, so the record must keep that block while
        // views are in use.
        ir.data = record.bytes != nullptr ? record.bytes->getData() : nullptr;
        ir.size = record.bytes != nullptr ? static_cast<std::int32_t>(record.bytes->getSize()) : 0;
        ir.group = record.group;
        ir.listed = record.listed;
        ir.row = static_cast<std::int32_t>(i);
        list.push_back(ir);
    }
    return rows.emplace(key, std::move(list)).first->second;
}

FactoryIr FactoryIrLibrary::get(const CabinetProduct& product, int index) {
    FactoryIr row;
    const int i = std::clamp(index, 0, factoryIrCount - 1);
    {
        std::lock_guard<std::mutex> lock(rowsMutex);
        const Rows& list = rowsFor(product.key);
        if (product.bassChain) return {};
        row = list[static_cast<std::size_t>(i)];
        if (row.data != nullptr) return row;
        // A row outside a non-empty set falls back to the default response; a listed row without
        // bytes goes on to the on-demand lookup and comes back with null data if that finds
        // nothing.
        if (!row.listed) return list[defaultFactoryIrIndex];
    }
    std::lock_guard<std::mutex> lock(onDemandMutex);
    const auto it = onDemand.find({product.key.toStdString(), i});
    if (it == onDemand.end() || it->second == nullptr) return row;
    row.data = it->second->getData();
    row.size = static_cast<std::int32_t>(it->second->getSize());
    return row;
}

void FactoryIrLibrary::addOnDemand(const juce::String& productKey, int index,
                                   std::shared_ptr<const juce::MemoryBlock> bytes) {
    if (bytes == nullptr || bytes->getSize() == 0) return;
    std::lock_guard<std::mutex> lock(onDemandMutex);
    // emplace leaves a present entry alone, so pointers get has already handed out for it stay
    // valid.
    onDemand.emplace(std::make_pair(productKey.toStdString(), static_cast<std::int32_t>(index)),
                     std::move(bytes));
}

bool FactoryIrLibrary::loadOnDemand(const juce::String& productKey, int index) {
    // Refuses a bad index where get clamps it: -1 gives false here and row 0 there.
    if (index < 0 || index >= factoryIrCount) return false;
    const auto& row = factoryIrTable[static_cast<std::size_t>(index)];
    const auto folder = factoryFolder(productKey, roots);
    if (folder == juce::File()) return false;
    auto bytes = readWhole(folder.getChildFile(factoryIrPath(row.group, row.fileName)));
    if (bytes == nullptr) return false;
    addOnDemand(productKey, index, std::move(bytes));
    return true;
}

FactoryIr factoryIrs(const CabinetProduct& product, int index) {
    return FactoryIrLibrary::shared().get(product, index);
}

}  // namespace velomamp::cabs
