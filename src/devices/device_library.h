#pragma once

// The captured-device library: rig descriptions ("rig.json"), rig packs (zip archives
// and folders), bare capture files, and the scan of the factory set and the user's
// "Devices" folder into the list the device menu shows. Everything here runs on the
// caller's thread; readEntry may run on several threads at once.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <juce_core/juce_core.h>

#include "devices/device_folders.h"

namespace velomamp::device {

class DeviceLibrary {
public:
    // ---- Rig description -------------------------------------------------------

    struct Filter {
        double hz = 0.0;  // 0: no filter
        std::int32_t dbPerOct = 0;
        std::string placement = "post";
        bool operator==(const Filter&) const = default;
    };

    struct Control {
        std::string name;
        std::int32_t role = 4;  // 0 channel, 1 gain, 2 boost, 3 topology, 4 generic
        std::vector<std::string> values;
        std::vector<std::string> labels;
        std::int32_t sweep = 0;
        bool operator==(const Control&) const = default;
    };

    struct StoredCleanMatch {
        std::int32_t lagSamples = 0;
        std::int32_t polarity = 1;
        std::vector<double> allpassHz;
        bool operator==(const StoredCleanMatch&) const = default;
    };

    struct CaptureFile {
        std::string file;
        std::map<std::string, std::string> settings;
        double inputDb = 0.0;
        std::optional<std::int32_t> lagSamples;
        std::optional<std::int32_t> inputLagSamples;
        std::optional<std::int32_t> polarity;
        std::optional<std::int32_t> epochs;
        std::optional<double> esr;
        std::optional<StoredCleanMatch> cleanMatch;
        double outputDb = 0.0;
        bool operator==(const CaptureFile&) const = default;
    };

    struct ControlSet {
        std::string model;
        std::string rigId;
        std::string slot;
        std::vector<Control> controls;
        std::vector<CaptureFile> files;
        bool operator==(const ControlSet&) const = default;
    };

    enum BandType : std::int32_t { lowShelf = 0, bell = 1, highShelf = 2, tilt = 3 };

    struct Band {
        std::int32_t type = bell;
        double hz = 0.0;
        double q = 0.0;
        double gainDb = 0.0;
        double pivot = 0.5;
        bool operator==(const Band&) const = default;
    };

    struct TonePosition {
        std::string value;
        std::string label;
        double norm = 0.0;
        double levelDb = 0.0;
        std::vector<double> db;
        std::vector<Band> bands;
        double hz = 0.0;
        double q = 0.0;
        bool operator==(const TonePosition&) const = default;
    };

    struct ToneSection {
        std::int32_t type = bell;
        double hz = 0.0;
        double q = 0.0;
        double rangeDb[2] = {0.0, 0.0};
        double pivot = 0.5;
        double hzAt[2] = {0.0, 0.0};
        double qAt[2] = {0.0, 0.0};
        std::string hzBy;
        bool operator==(const ToneSection&) const = default;
    };

    struct Tone {
        std::string name;
        std::int32_t sweep = 0;
        std::string placement = "post";
        std::string reference;
        std::map<std::string, std::string> operatingPoint;
        std::string defaultValue;
        double gridLoHz = 20.0;
        double gridHiHz = 20000.0;
        std::int32_t gridPoints = 0;
        double trustedLoHz = 0.0;
        double trustedHiHz = 0.0;
        std::int32_t trustedLoIndex = 0;
        std::int32_t trustedHiIndex = 0;
        double trustedSpanDb = 0.0;
        std::int32_t trustedLevels = 0;
        std::vector<TonePosition> positions;
        std::vector<ToneSection> sections;
        bool operator==(const Tone&) const = default;
    };

    struct BlendPosition {
        std::string value;
        std::string label;
        double norm = 0.0;
        double dryDb = -120.0;
        double wetDb = 0.0;
        bool operator==(const BlendPosition&) const = default;
    };

    struct Blend {
        std::string name;
        std::int32_t sweep = 0;
        std::string reference;
        std::string dryEnd;
        std::string law = "linear";
        bool gainsMeasured = false;
        std::int32_t polarity = 1;
        std::string defaultValue;
        std::map<std::string, std::string> operatingPoint;
        double gridLoHz = 20.0;
        double gridHiHz = 20000.0;
        std::int32_t gridPoints = 0;
        double trustedLoHz = 0.0;
        double trustedHiHz = 0.0;
        std::int32_t trustedLoIndex = 0;
        std::int32_t trustedHiIndex = 0;
        double trustedSpanDb = 0.0;
        std::int32_t trustedLevels = 0;
        std::vector<double> dry;
        double dryLevelDb = 0.0;
        std::vector<BlendPosition> positions;
        bool operator==(const Blend&) const = default;
    };

    struct Stage {
        std::int32_t kind = 3;  // 0 "nam", 1 "ir", 2 "eq", 3 anything else
        std::string kindText;
        std::string slot;
        std::string make;
        std::string model;
        std::string type;
        std::int32_t year = 0;
        std::string serialNumber;
        std::string designedIn;
        std::string madeIn;
        std::string url;
        std::string toneType;
        std::string voicing;
        std::string circuit;
        double inputDb = 0.0;
        double outputDb = 0.0;
        Filter highPass;
        Filter lowPass;
        ControlSet controlSet;
        std::vector<Tone> tones;
        std::vector<Blend> blends;
        std::vector<std::string> irFiles;
        std::string eqModel;
        std::map<std::string, std::string> eqDefaults;
        std::vector<std::string> eqHidden;
        bool toneOnly = false;
        bool showCurve = true;
        bool operator==(const Stage&) const = default;
    };

    struct Rig {
        std::string rigId;
        std::string name;
        std::string modeledBy;
        std::string familyId;
        std::string picture;
        std::string url;
        std::vector<Stage> chain;
        bool operator==(const Rig&) const = default;
    };

    // Reads a rig description. `accepted` is false when the document is refused; the
    // returned rig must then not be used. Throws only when memory runs out.
    static Rig parsePack(std::string_view text, bool& accepted);

    // Band type of a text ("low_shelf", "bell", "high_shelf", "tilt"), exact case.
    static std::optional<std::int32_t> bandTypeOf(std::string_view text);

    // ---- Device list -----------------------------------------------------------

    struct Pack {
        juce::String name;
        juce::String alias;
        juce::File path;
        bool zipped = false;
        bool bare = false;
        bool factory = false;
        std::int32_t toneClass = 0;  // 0 clean, 1 edge, 2 crunch, 3 hi-gain, 4 modern
        std::int32_t gearClass = 2;  // 0 pedal, 1 amplifier, 2 unspecified, 3 other
        juce::String rigId;
        juce::String familyId;
        juce::StringArray folders;
        std::int64_t modified = 0;
        Rig rig;

        // `name`, or `alias` when `name` is empty.
        const juce::String& shownName() const { return name.isNotEmpty() ? name : alias; }
    };

    using Metadata = std::map<std::string, std::string>;

    // Capture files, pack members and "rig.json" larger than this are refused before
    // they are read, so a damaged or hostile file cannot make the scan or a model load
    // allocate without bound.
    static constexpr std::int64_t maxEntryBytes = 64 * 1024 * 1024;

    juce::Array<Pack> packs;

    // Replaces `packs` with a scan of the product's factory set and "Devices" folder.
    // `gearFilter` 0 or 1 keeps that gear class and the unspecified one; 2 keeps all.
    void scanFolders(const juce::String& productKey, int gearFilter,
                     const FolderRoots& roots = FolderRoots::system());

    // Scans the two folders into an empty library and puts it in display order.
    void scan(int gearFilter, const juce::File& factoryFolder, const juce::File& devicesFolder,
              const juce::StringArray& factorySet);

    // Appends what one folder level holds; `depth` levels of sub-folders are entered.
    void scanLevel(const juce::File& folder, bool factory, const juce::StringArray& folderPath, int depth,
                   const juce::StringArray* setFilter);

    void add(Pack&& pack);
    void clear();

    // Reorders `packs` for the menu: factory devices, then those directly in "Devices",
    // then those in its sub-folders.
    void putInDisplayOrder();

    // The bytes of one file of a device: a pack archive member, a pack folder file, or
    // the whole bare capture file whatever the name. Empty when missing, unreadable,
    // refused or too large. Never throws; safe on any thread.
    static juce::MemoryBlock readEntry(const Pack& pack, const juce::String& entryName);

    static std::optional<Pack> readRigPack(const juce::File& item, bool factory,
                                           const juce::StringArray& folderPath);
    static Pack readBareModel(const juce::File& file, bool factory, const juce::StringArray& folderPath);
    static std::string metaText(const Metadata& meta, const std::string& key);

    static std::int32_t toneClassOf(std::string_view text);
    static std::int32_t gearClassOf(std::string_view text);

    // Tests shared by the scan and readRigPack.
    static bool isPackArchive(const juce::File& item);
    static bool isPackFolder(const juce::File& item);
};

}  // namespace velomamp::device
