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
    // The second group's file numbers skip 01 and 05, as the installed files do.
    {"Orange PPC212V", "DARK MATTER", "02-dark-matter.wav"},
    {"Orange PPC212V", "ION CAVITY", "03-ion-cavity.wav"},
    {"Orange PPC212V", "EVENT HORIZON", "04-event-horizon.wav"},
    {"Orange PPC212V", "CORONAL FLARE", "06-coronal-flare.wav"},
    {"Orange PPC212V", "BROWN DWARF", "07-brown-dwarf.wav"},
    {"Orange PPC212V", "ACCRETION GAP", "08-accretion-gap.wav"},
    {"Orange PPC212V", "DUST CLOUD", "09-dust-cloud.wav"},
    {"Orange PPC212V", "BLUE SHIFT", "10-blue-shift.wav"},
    {"Orange PPC212V", "RED GIANT", "11-red-giant.wav"},
    {"Orange PPC212V", "PULSAR BEAM", "12-pulsar-beam.wav"},
}};

}  // namespace velomamp::cabs
