#pragma once

#include <optional>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

// The user's own response files in the product's "IRs" folder.
namespace velomamp::cabs {

struct IrTreeNode {
    juce::File file;
    bool isFolder = false;
    std::vector<IrTreeNode> children;  // folders first, then files, each in natural order
};

// The folder's tree of "wav", "aif" and "aiff" files. Hidden items and names
// starting with "." are left out; links are followed, but each real folder is
// scanned once, so a link back into the tree is not followed round. Only
// regular files are listed (a pipe named like a response would block whoever
// reads it). Scanned afresh on each call; message thread.
IrTreeNode scanUserIrs(const juce::File& folder);

// Appends every file of the tree, depth first, in child order.
void flattenIrTree(const IrTreeNode& node, juce::Array<juce::File>& files);

// The file's or folder's real path, every link resolved; empty when it cannot
// be resolved (missing, or a dangling link).
std::string realPath(const juce::File& file);

// A regular file, links followed: not a folder, a pipe (which would block
// whoever opens it) or a device (which may never end).
bool isRegularFile(const juce::File& file);

// The whole file when it is a regular file of 1 .. 8 MiB that reads whole.
std::optional<juce::MemoryBlock> readUserIrFile(const juce::File& file);

}  // namespace velomamp::cabs
