/*
 * Turns a failure report into one log line. appendGpuLog finds the product from the source text,
 * picks that product's folder, flattens the texts to a single line and appends it. The size check,
 * the trim and the append run under one function-local mutex, so two threads cannot interleave
 * them. gpuLogHook holds a replaceable function pointer and does no logging itself.
 */
#include "panel/widgets/gpu_log.h"

#include <mutex>

#include "constants/products.h"

namespace velomamp::face {

namespace {

std::mutex& gpuLogMutex() {
    static std::mutex m;
    return m;
}

// The product key whose display name the source starts with.
const char* productOfSource(const juce::String& source) {
    for (const auto& row : productTable) {
        if (row.record == nullptr) continue;
        const juce::String name = juce::String::fromUTF8(row.record->displayName.data(),
                                                         static_cast<int>(row.record->displayName.size()));
        // The two blanks after the name keep a product from matching another whose longer name
        // merely begins with the same words.
        if (source == name || source.startsWith(name + "  ")) return row.key.data();
    }
    return nullptr;
}

std::string_view keyView(const char* key) {
    // Compares addresses, not text: the key must be the pointer productOfSource took from this
    // same table.
    for (const auto& row : productTable)
        if (row.key.data() == key) return row.key;
    return {};
}

// Drops everything up to the first line break at or after size - (keep + 1).
bool trimLog(const juce::File& log) {
    juce::MemoryBlock bytes;
    if (!log.loadFileAsData(bytes)) return false;
    const auto size = static_cast<juce::int64>(bytes.getSize());
    if (size <= gpuLogKeep) return true;
    const auto* data = static_cast<const char*>(bytes.getData());
    // Starts one byte before the kept tail, so a line break exactly there keeps the full 131072
    // bytes. Otherwise the partial line is skipped, and with no break left the result is empty.
    juce::int64 from = size - (gpuLogKeep + 1);
    while (from < size && data[from] != '\n') ++from;
    from = std::min(from + 1, size);
    // Written beside the log and then moved over it, so a failed write leaves the old log whole.
    const auto temp = log.getSiblingFile(log.getFileName() + ".trim");
    if (!temp.replaceWithData(data + from, static_cast<size_t>(size - from))) return false;
    return temp.moveFileTo(log);
}

}  // namespace

juce::String cleanGpuLogText(const juce::String& text) {
    // The pair goes first; replacing lone returns earlier would turn each "\r\n" into two breaks.
    auto t = text.trim().replace("\r\n", "\n").replace("\r", "\n").replace("\t", " ");
    t = juce::StringArray::fromLines(t).joinIntoString(" / ").trim();
    if (t.length() > 3000) t = t.substring(0, 3000) + "...";
    return t;
}

void appendGpuLog(const std::string& source, const std::string& context, const std::string& message,
                  const juce::File& userDataFolder) {
    const auto src = juce::String::fromUTF8(source.c_str());
    const char* key = productOfSource(src);
    if (key == nullptr) return;
    const auto folder = userDataFolder == juce::File() ? productDataFolder(keyView(key))
                                                       : productDataFolder(keyView(key), userDataFolder);
    const auto log = folder.getChildFile("gpu.log");
    const auto ctx = juce::String::fromUTF8(context.c_str());
    const juce::String line = cleanGpuLogText(src) +
                              "  |  GL: " + cleanGpuLogText(ctx.isEmpty() ? "no context" : ctx) + "  |  " +
                              cleanGpuLogText(juce::String::fromUTF8(message.c_str()));

    const std::lock_guard<std::mutex> lock(gpuLogMutex());
    const juce::String entry =
        juce::Time::getCurrentTime().formatted("%Y-%m-%d %H:%M:%S") + "  " + cleanGpuLogText(line) + "\n";
    if (!log.existsAsFile() && !log.getParentDirectory().createDirectory()) return;
    const auto entryBytes = static_cast<juce::int64>(entry.getNumBytesAsUTF8());
    // When trimming fails the entry is dropped, which keeps the file within its limit.
    if (log.getSize() + entryBytes > gpuLogLimit && !trimLog(log)) return;
    log.appendText(entry, false, false, nullptr);
}

void appendGpuLog(const std::string& source, const std::string& context, const std::string& message) {
    appendGpuLog(source, context, message, juce::File());
}

std::atomic<GpuLogHook>& gpuLogHook() {
    static std::atomic<GpuLogHook> hook{nullptr};
    return hook;
}

}  // namespace velomamp::face
