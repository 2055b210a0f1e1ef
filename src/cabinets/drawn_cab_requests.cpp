/*
 * Turns a cabinet definition into the state's response without holding up the caller. A request
 * queues a pool job that takes the render from the cache or makes it, then posts the result. The
 * posted call checks the alive token before finish, which adopts the render only if the tree still
 * asks for that text. The cache serves the whole process, while store, marks and tree come from
 * the host.
 */
#include "cabinets/drawn_cab_requests.h"

#include <map>
#include <mutex>

#include <juce_events/juce_events.h>

#include "cabinets/cabinet_toml.h"

namespace velomamp::cabs {

DrawnCab drawnCabCache(const juce::String& text, const std::optional<DrawnCab>& entry) {
    static std::mutex mutex;
    static std::map<juce::String, DrawnCab> cache;
    std::lock_guard<std::mutex> lock(mutex);
    if (!entry) {
        const auto it = cache.find(text);
        if (it == cache.end()) return {};
        return DrawnCab{it->second.wav, it->second.parts, {}};
    }
    auto& stored = cache[text];
    // The error is left out, so a hit carries only the two pointers and shares the bytes instead
    // of copying them.
    stored = DrawnCab{entry->wav, entry->parts, {}};
    return stored;
}

juce::String adoptDrawnCab(juce::ValueTree tree, const cabir::State& state, const juce::MemoryBlock& wav,
                           std::shared_ptr<const CabParts> parts, EmbeddedIrStore& store,
                           DrawnCabMarks& marks) {
    // Raised before the store is asked, so it stays set even when the bytes are refused and the
    // keys are left alone.
    marks.cabIrChanged.exchange(true);
    const auto key = store.add(wav);
    if (key.isEmpty()) return {};
    marks.drawnKey = key;
    marks.drawnParts = std::move(parts);
    tree.setProperty("cab_ir_user", key, nullptr);
    tree.setProperty("cab_ir_name", juce::String::fromUTF8(state.box.c_str()), nullptr);
    tree.setProperty("cab_ir_from", juce::String::fromUTF8(writeCabinetToml(state).c_str()), nullptr);
    return key;
}

bool drawnCabStillWanted(const juce::ValueTree& tree, const juce::String& text,
                         const EmbeddedIrStore& store) {
    if (!tree.isValid()) return false;
    const auto user = tree.getProperty("cab_ir_user").toString();
    if (user.isNotEmpty() && store.find(user) != nullptr) return false;
    return tree.getProperty("cab_ir_from").toString() == text;
}

DrawnCabRequests::DrawnCabRequests(juce::ThreadPool& pool_, std::weak_ptr<const void> alive_, Render render_,
                                   Host host_, Post post_)
    : pool(pool_),
      alive(std::move(alive_)),
      render(std::move(render_)),
      host(std::move(host_)),
      post(std::move(post_)) {
    if (!post) post = [](std::function<void()> call) { juce::MessageManager::callAsync(std::move(call)); };
}

void DrawnCabRequests::requestDrawnOnce(const cabir::State& state, const juce::String& text) {
    // State and text are copied into the job because the caller's references may be gone by the
    // time it runs.
    pool.addJob([this, weak = alive, state, text] {
        DrawnCab drawn = drawnCabCache(text);
        if (drawn.wav == nullptr) {
            drawn = render ? render(state) : DrawnCab{nullptr, nullptr, "no renderer"};
            // Failed or empty renders stay out of the cache, so the next request for the same text
            // tries again.
            if (drawn.wav != nullptr && drawn.wav->getSize() != 0) drawnCabCache(text, drawn);
        }
        post([this, weak, state, text, drawn] {
            if (weak.expired()) return;
            finish(state, text, drawn);
        });
    });
}

void DrawnCabRequests::finish(const cabir::State& state, const juce::String& text, const DrawnCab& drawn) {
    if (drawn.wav == nullptr || drawn.wav->getSize() == 0) {
        juce::Logger::writeToLog(
            "Drawn cabinet \"" + juce::String::fromUTF8(state.box.c_str()) + "\" did not render: " +
            juce::String::fromUTF8(drawn.error.empty() ? "no samples" : drawn.error.c_str()));
        return;
    }
    if (host.store == nullptr || host.marks == nullptr || !host.stateTree) return;
    auto tree = host.stateTree();
    if (!drawnCabStillWanted(tree, text, *host.store)) return;
    // adopt refers to locals of this call, so asEdit has to run it before returning and must not
    // keep it for later.
    const auto adopt = [&] { adoptDrawnCab(tree, state, *drawn.wav, drawn.parts, *host.store, *host.marks); };
    if (host.asEdit)
        host.asEdit(adopt);
    else
        adopt();
}

}  // namespace velomamp::cabs
