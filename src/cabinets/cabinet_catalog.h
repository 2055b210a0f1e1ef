#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cabinets/cabinet_state.h"

// The boxes and microphones a drawn cabinet may name, one catalogue per family.
// Both are built on first use (thread-safe) and only read afterwards, so any
// thread may ask.
namespace cabir::catalog {

struct Box {
    std::string key;
    int32_t family = 0;  // bass: 0 classic, 1 round, 2 plain, 3 neo, 4 light; guitar: 0
    float width = 0.0f;  // box face in metres
    float height = 0.0f;
    std::vector<std::pair<float, float>> drivers;  // driver centres from the face's centre, metres
    float effectiveRadius = 0.0f;
    bool hasHorn = false;
    float hornX = 0.0f;
    float hornY = 0.0f;
    bool frontPort = false;
    float portX = 0.0f;
    float portY = 0.0f;
    std::string defaultMic;
    bool hornOn = false;
    std::string defaultSpeaker;
};

struct Catalog {
    std::vector<Box> boxes;
    std::vector<std::vector<std::string>> boxGroups;
    std::vector<std::string> mics;
    std::vector<std::string> micLabels;
    std::vector<std::string> sealedBoxes;
    std::vector<std::string> openBoxes;
    std::vector<std::string> speakers;
    std::vector<std::string> speakerLabels;
    std::vector<std::string> halfBoxes;
    std::vector<int32_t> backOrder;
    std::string coneKey;
    float pitRedDb = 0.0f;
    float combTopRedDb = 0.0f;
    std::string title;
    std::string helpText;
};

const Catalog& bass();
const Catalog& guitar();

// Byte-for-byte key match.
bool hasBox(const Catalog& catalog, std::string_view box);
// True for an empty model or one of the keys; the on switch plays no part.
bool hasMic(const std::vector<std::string>& mics, const Mic& mic);

}  // namespace cabir::catalog

namespace cabir {

// A definition text read and checked against the catalogues: the box must be
// in one (bass asked first) and both microphone models in that one's list.
std::optional<State> parseChecked(std::string_view text);

}  // namespace cabir
