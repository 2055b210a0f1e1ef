/*
 * Tries two spellings of one German locale and checks that the one accepted really writes a
 * decimal comma.
 */
#include "support/comma_locale.h"

#include <clocale>
#include <cstring>

namespace velotest {

// Copied into a string because later setlocale calls may overwrite the text returned.
CommaLocale::CommaLocale() : saved(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
        if (std::setlocale(LC_ALL, name) == nullptr) continue;
        if (std::strcmp(std::localeconv()->decimal_point, ",") == 0) return;
        why = std::string(name) + " does not write a decimal comma";
        return;
    }
    why = "no de_DE.UTF-8 locale on this machine (scripts/setup makes it)";
}

CommaLocale::~CommaLocale() {
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace velotest
