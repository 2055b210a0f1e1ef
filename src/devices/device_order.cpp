// The order in which devices are offered and numbered. The device parameter stores a
// position in this list, so the same folders must always give the same order.

#include <algorithm>
#include <vector>

#include "devices/device_library.h"

namespace velomamp::device {
namespace {

using Pack = DeviceLibrary::Pack;

// Members are indices into the pack array, so the sorts move numbers and leave the packs where
// they are.
struct Group {
    juce::String label;
    std::vector<int> members;
};

struct FolderNode {
    juce::String name;
    std::vector<Group> groups;
    std::vector<FolderNode> children;
};

// Numbers compare by value and letter case is ignored, so "Amp 2" comes before "Amp 10". Names
// that differ only in case count as equal, and the stable sorts then keep their earlier order.
bool naturalLess(const juce::String& a, const juce::String& b) {
    return a.compareNatural(b, false) < 0;
}

// Pieces between single separators; two adjacent separators give an empty word.
std::vector<juce::String> wordsOf(const juce::String& text) {
    std::vector<juce::String> words;
    juce::String word;
    for (const auto c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            words.push_back(word);
            word.clear();
        } else {
            word += juce::String::charToString(c);
        }
    }
    // Runs even for empty text, so the result holds at least one word.
    words.push_back(word);
    return words;
}

// Keeps the leading words that all members share: "Plexi Bright 1" and "Plexi Bright 2" give
// "Plexi Bright". Members must not be empty, because the first one sets the starting length and
// the fallback.
juce::String groupLabel(const juce::Array<Pack>& packs, const std::vector<int>& members) {
    std::vector<std::vector<juce::String>> names;
    for (const int m : members) names.push_back(wordsOf(packs.getReference(m).shownName()));
    std::size_t common = names.front().size();
    for (const auto& words : names) {
        std::size_t n = 0;
        while (n < common && n < words.size() && words[n] == names.front()[n]) ++n;
        common = n;
    }
    // Empty words take part in the comparison above but are left out here, so double spaces do not
    // reach the label.
    juce::StringArray kept;
    for (std::size_t i = 0; i < common; ++i)
        if (names.front()[i].trim().isNotEmpty()) kept.add(names.front()[i]);
    if (!kept.isEmpty()) return kept.joinIntoString(" ");
    const Pack& first = packs.getReference(members.front());
    return first.familyId.isNotEmpty() ? first.familyId : first.shownName();
}

void sortGroups(std::vector<Group>& groups) {
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return naturalLess(a.label, b.label); });
}

// Factory devices, or the devices lying directly in "Devices": grouped by family,
// members by tone class and name, groups by their label.
void orderOrigin(const juce::Array<Pack>& packs, const std::vector<int>& set, std::vector<int>& out) {
    std::vector<Group> groups;
    std::vector<juce::String> keys;
    for (const int index : set) {
        const Pack& p = packs.getReference(index);
        // A device without a family gets a key built from its own index, so two such devices do
        // not share a group. The leading control character keeps the key apart from ordinary
        // family ids.
        const juce::String key = p.familyId.isNotEmpty()
                                     ? p.familyId
                                     : juce::String::charToString(juce::juce_wchar(1)) + juce::String(index);
        const auto at = std::find(keys.begin(), keys.end(), key);
        if (at == keys.end()) {
            keys.push_back(key);
            groups.push_back({{}, {index}});
        } else {
            groups[static_cast<std::size_t>(at - keys.begin())].members.push_back(index);
        }
    }
    for (auto& group : groups) {
        std::stable_sort(group.members.begin(), group.members.end(), [&](int a, int b) {
            const Pack& pa = packs.getReference(a);
            const Pack& pb = packs.getReference(b);
            if (pa.toneClass != pb.toneClass) return pa.toneClass < pb.toneClass;
            return naturalLess(pa.shownName(), pb.shownName());
        });
        group.label = groupLabel(packs, group.members);
    }
    sortGroups(groups);
    for (const auto& group : groups) out.insert(out.end(), group.members.begin(), group.members.end());
}

void sortTree(std::vector<FolderNode>& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const FolderNode& a, const FolderNode& b) { return naturalLess(a.name, b.name); });
    for (auto& node : nodes) {
        sortGroups(node.groups);
        sortTree(node.children);
    }
}

// Writes a folder's own devices before those of its sub-folders.
void emitTree(const std::vector<FolderNode>& nodes, std::vector<int>& out) {
    for (const auto& node : nodes) {
        for (const auto& group : node.groups)
            out.insert(out.end(), group.members.begin(), group.members.end());
        emitTree(node.children, out);
    }
}

// Devices in sub-folders of "Devices": folder by folder, depth first.
void orderNested(const juce::Array<Pack>& packs, const std::vector<int>& set, std::vector<int>& out) {
    std::vector<FolderNode> top;
    for (const int index : set) {
        const Pack& p = packs.getReference(index);
        // level is the list searched for the next folder name, node the folder just entered. For
        // folders "A", "B" the walk finds or adds A in top, then B among A's children.
        std::vector<FolderNode>* level = &top;
        FolderNode* node = nullptr;
        for (const auto& name : p.folders) {
            auto it = std::find_if(level->begin(), level->end(),
                                   [&](const FolderNode& n) { return n.name == name; });
            if (it == level->end()) {
                level->push_back({name, {}, {}});
                // push_back may move the elements, so the iterator is taken afresh.
                it = level->end() - 1;
            }
            node = &*it;
            level = &node->children;
        }
        // Needs at least one folder name, or node would still be null; putInDisplayOrder sends
        // packs without folders elsewhere. Families are not merged here: each device is a group of
        // its own, sorted by its shown name.
        node->groups.push_back({p.shownName(), {index}});
    }
    sortTree(top);
    emitTree(top, out);
}

}  // namespace

// Rebuilds packs as factory devices, then top-level ones, then nested ones.
void DeviceLibrary::putInDisplayOrder() {
    std::vector<int> factory, topLevel, nested;
    for (int i = 0; i < packs.size(); ++i) {
        const Pack& p = packs.getReference(i);
        (p.factory ? factory : p.folders.isEmpty() ? topLevel : nested).push_back(i);
    }
    std::vector<int> order;
    orderOrigin(packs, factory, order);
    orderOrigin(packs, topLevel, order);
    orderNested(packs, nested, order);

    juce::Array<Pack> sorted;
    sorted.ensureStorageAllocated(packs.size());
    // Each index occurs once in order, so no pack is moved from twice. Moving starts after all
    // sorting, which still reads names from packs.
    for (const int index : order) sorted.add(std::move(packs.getReference(index)));
    packs = std::move(sorted);
}

}  // namespace velomamp::device
