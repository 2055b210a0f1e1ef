#pragma once

#include <array>

// The factory cabinet responses that every product of the family ships with.
// The row index is the stored "cab_ir" index, so the order never changes.
namespace velomamp::cabs {

// One row of the factory table: where the response file lives below the
// factory folder's "IRs" folder and what the user sees.
struct FactoryIrRow {
    const char* group;
    const char* displayName;
    const char* fileName;
};

inline constexpr int factoryIrCount = 31;

// The row used when nothing else is chosen ("RED GIANT").
inline constexpr int defaultFactoryIrIndex = 29;

inline constexpr std::array<FactoryIrRow, factoryIrCount> factoryIrTable{{
    {"Other", "COOKIE MONSTER", "01-cookie-monster.wav"},
    {"Other", "DARTH GENOCIDER", "02-darth-genocider.wav"},
    {"Other", "KITTEN SLAYER", "03-kitten-slayer.wav"},
    {"Other", "KAIJU TAMER", "04-kaiju-tamer.wav"},
    {"Other", "ICEBURN SUICIDE", "05-iceburn-suicide.wav"},
    {"Other", "VERTICAL LIP STABBER", "06-vertical-lip-stabber.wav"},
    {"Other", "MANSLAUGHTER JOE", "07-manslaughter-joe.wav"},
    {"Other", "BIG BUBBA", "08-big-bubba.wav"},
    {"Other", "DEVILS CUNNILINGUS", "09-devils-cunnilingus.wav"},
    {"Other", "OCTOBER 32TH", "10-october-32th.wav"},
    {"Other", "WUMBO", "11-wumbo.wav"},
    {"Other", "WORLD COLLIDER", "12-world-collider.wav"},
    {"Other", "CANNIBAL CHOIR", "13-cannibal-choir.wav"},
    {"Other", "CATHODE RAY FLESHBURN", "14-cathode-ray-fleshburn.wav"},
    {"Other", "IMPALER JIM", "15-impaler-jim.wav"},
    {"Other", "NACHO GUACAMOLE", "16-nacho-guacamole.wav"},
    {"Other", "PICKLE PUNISHER", "17-pickle-punisher.wav"},
    {"Other", "WASABI WARRIOR", "18-wasabi-warrior.wav"},
    {"Other", "PESTO PALADIN", "19-pesto-paladin.wav"},
    {"Other", "DON SPINACIO", "20-don-spinacio.wav"},
    {"Other", "KILL DILL", "21-kill-dill.wav"},
    // One closed 2x12 heard through ten microphone setups. The group names the
    // folder below "IRs" and is never stored, so renaming it leaves saved
    // states alone (they keep the index). The file numbers skip 01 and 05, as
    // the installed files do.
    {"Deep Space", "DARK MATTER", "02-dark-matter.wav"},
    {"Deep Space", "ION CAVITY", "03-ion-cavity.wav"},
    {"Deep Space", "EVENT HORIZON", "04-event-horizon.wav"},
    {"Deep Space", "CORONAL FLARE", "06-coronal-flare.wav"},
    {"Deep Space", "BROWN DWARF", "07-brown-dwarf.wav"},
    {"Deep Space", "ACCRETION GAP", "08-accretion-gap.wav"},
    {"Deep Space", "DUST CLOUD", "09-dust-cloud.wav"},
    {"Deep Space", "BLUE SHIFT", "10-blue-shift.wav"},
    {"Deep Space", "RED GIANT", "11-red-giant.wav"},
    {"Deep Space", "PULSAR BEAM", "12-pulsar-beam.wav"},
}};

}  // namespace velomamp::cabs
