/*
 * Supplies display text in the user's language, using the English text itself as the lookup key.
 * templateText() takes the language, worked out once per process, and passes the text to
 * templateTextIn(), which scans that language's table and hands back the translation, or the
 * English text when there is none. Placeholders in braces survive this step, and fillTemplate()
 * then puts the values in. Translating has to come first, since a filled text no longer matches
 * its key.
 */
#include "app/about/text_templates.h"

#include <cstring>

namespace tarnwick::appkit {

namespace {

using Pair = std::pair<const char*, const char*>;

// The s constants are both the English wording and the lookup keys. The tables refer to them by
// name, so rewording one here keeps its translations attached, but text passed in from elsewhere
// must then change with it, byte for byte. With product App, version 1.2 and format VST3 this one
// starts App 1.2 (VST3).
constexpr const char* s0 = "{product} {version} ({format}). Click for updates";
constexpr const char* s1 = "Check for updates";
constexpr const char* s2 = "Automatically, once a day";
// The wording of s3 to s6 comes from constants declared elsewhere. Editing those keeps the keys
// matching, since the tables use the same constants, but the translations have to be brought into
// line by hand.
constexpr const char* s3 = asksDefaultText;
constexpr const char* s4 = privacyDefaultText;
// The translations of s5 and s6 contain {site}, so the text has to pass through fillTemplate()
// with a site pair; without one the braces reach the reader.
constexpr const char* s5 = asksServiceText;
constexpr const char* s6 = privacyServiceText;
constexpr const char* s7 = "Like the app?";
constexpr const char* s8 = "Close";
constexpr const char* s9 = "Copy build stamp";
constexpr const char* s10 = "copied";
constexpr const char* s11 = "Checking for updates";
constexpr const char* s12 = "Could not check (offline?)";
constexpr const char* s13 = "Up to date";
// The v belongs to the text, so the value is passed without one: 2.1 gives "Update available:
// v2.1, download", while v2.1 would show as vv2.1.
constexpr const char* s14 = "Update available: v{version}, download";
constexpr const char* s15 = "Latest release: v{version}, download";
constexpr const char* s16 = "Download";

// Each table has one entry for each of s0 to s16. Their order has no effect, as the lookup
// compares text; a missing entry would show in English. Placeholder names must stay in English
// inside a translation, because fillTemplate() matches them exactly. German addresses the reader
// formally, with Sie.
const Pair de[] = {
    {s0, "{product} {version} ({format}). Klicken f\u00fcr Updates"},
    {s1, "Nach Updates suchen"},
    {s2, "Automatisch, einmal am Tag"},
    {s3, "Fragt GitHub nach der neuesten Version. An uns wird nichts gesendet."},
    {s4,
     "Die Anfrage geht an api.github.com; dort sind Ihre IP-Adresse sowie Name und Version dieses Produkts "
     "sichtbar. Beim Hersteller kommt nichts an, und die Versionen werden hier auf Ihrem Rechner "
     "verglichen."},
    {s5, "Fragt {site} nach der neuesten Version."},
    {s6,
     "Die Anfrage geht an {site}, die Website des Herstellers; sie sieht Ihre IP-Adresse sowie Namen und "
     "Version "
     "dieses Produkts. Sonst wird nichts gesendet, und die Versionen werden hier auf Ihrem Rechner "
     "verglichen."},
    {s7, "Gef\u00e4llt Ihnen die App?"},
    {s8, "Schlie\u00dfen"},
    {s9, "Build-Stempel kopieren"},
    {s10, "kopiert"},
    {s11, "Suche nach Updates"},
    {s12, "Pr\u00fcfung fehlgeschlagen (offline?)"},
    {s13, "Aktuell"},
    {s14, "Update verf\u00fcgbar: v{version}, herunterladen"},
    {s15, "Neueste Version: v{version}, herunterladen"},
    {s16, "Herunterladen"},
};

// The escapes become bytes in the compiler's execution character set, and templateTextIn() reads
// them as UTF-8, so the build has to use UTF-8 for narrow strings. A Cyrillic letter then takes
// two bytes. s13 says that there are no updates rather than that the app is current.
const Pair uk[] = {
    {s0,
     "{product} {version} ({format}). \u041d\u0430\u0442\u0438\u0441\u043d\u0456\u0442\u044c, "
     "\u0449\u043e\u0431 \u043f\u0435\u0440\u0435\u0432\u0456\u0440\u0438\u0442\u0438 "
     "\u043e\u043d\u043e\u0432\u043b\u0435\u043d\u043d\u044f"},
    {s1,
     "\u041f\u0435\u0440\u0435\u0432\u0456\u0440\u0438\u0442\u0438 "
     "\u043e\u043d\u043e\u0432\u043b\u0435\u043d\u043d\u044f"},
    {s2,
     "\u0410\u0432\u0442\u043e\u043c\u0430\u0442\u0438\u0447\u043d\u043e, \u0440\u0430\u0437 \u043d\u0430 "
     "\u0434\u0435\u043d\u044c"},
    {s3,
     "\u0417\u0430\u043f\u0438\u0442\u0443\u0454 \u0432 GitHub "
     "\u043e\u0441\u0442\u0430\u043d\u043d\u0456\u0439 \u0432\u0438\u043f\u0443\u0441\u043a. "
     "\u041d\u0430\u043c \u043d\u0456\u0447\u043e\u0433\u043e \u043d\u0435 "
     "\u043d\u0430\u0434\u0441\u0438\u043b\u0430\u0454\u0442\u044c\u0441\u044f."},
    {s4,
     "\u0417\u0430\u043f\u0438\u0442 \u0439\u0434\u0435 \u043d\u0430 api.github.com, "
     "\u044f\u043a\u0438\u0439 \u0431\u0430\u0447\u0438\u0442\u044c \u0432\u0430\u0448\u0443 "
     "IP-\u0430\u0434\u0440\u0435\u0441\u0443, \u043d\u0430\u0437\u0432\u0443 \u0456 "
     "\u0432\u0435\u0440\u0441\u0456\u044e \u0446\u044c\u043e\u0433\u043e "
     "\u043f\u0440\u043e\u0434\u0443\u043a\u0442\u0443. "
     "\u0412\u0438\u0440\u043e\u0431\u043d\u0438\u043a\u0443 \u043d\u0456\u0447\u043e\u0433\u043e "
     "\u043d\u0435 \u043d\u0430\u0434\u0445\u043e\u0434\u0438\u0442\u044c, \u0430 "
     "\u0432\u0435\u0440\u0441\u0456\u0457 "
     "\u043f\u043e\u0440\u0456\u0432\u043d\u044e\u044e\u0442\u044c\u0441\u044f \u0442\u0443\u0442, "
     "\u043d\u0430 \u0432\u0430\u0448\u043e\u043c\u0443 "
     "\u043a\u043e\u043c\u043f\u2019\u044e\u0442\u0435\u0440\u0456."},
    {s5,
     "\u0417\u0430\u043f\u0438\u0442\u0443\u0454 \u0432 {site} "
     "\u043e\u0441\u0442\u0430\u043d\u043d\u0456\u0439 \u0432\u0438\u043f\u0443\u0441\u043a."},
    {s6,
     "\u0417\u0430\u043f\u0438\u0442 \u0439\u0434\u0435 \u043d\u0430 {site}, \u0441\u0430\u0439\u0442 "
     "\u0432\u0438\u0440\u043e\u0431\u043d\u0438\u043a\u0430, \u044f\u043a\u0438\u0439 "
     "\u0431\u0430\u0447\u0438\u0442\u044c \u0432\u0430\u0448\u0443 IP-\u0430\u0434\u0440\u0435\u0441\u0443, "
     "\u043d\u0430\u0437\u0432\u0443 \u0456 \u0432\u0435\u0440\u0441\u0456\u044e "
     "\u0446\u044c\u043e\u0433\u043e \u043f\u0440\u043e\u0434\u0443\u043a\u0442\u0443. "
     "\u0411\u0456\u043b\u044c\u0448\u0435 \u043d\u0456\u0447\u043e\u0433\u043e \u043d\u0435 "
     "\u043d\u0430\u0434\u0441\u0438\u043b\u0430\u0454\u0442\u044c\u0441\u044f, \u0430 "
     "\u0432\u0435\u0440\u0441\u0456\u0457 "
     "\u043f\u043e\u0440\u0456\u0432\u043d\u044e\u044e\u0442\u044c\u0441\u044f \u0442\u0443\u0442, "
     "\u043d\u0430 \u0432\u0430\u0448\u043e\u043c\u0443 "
     "\u043a\u043e\u043c\u043f\u2019\u044e\u0442\u0435\u0440\u0456."},
    {s7,
     "\u041f\u043e\u0434\u043e\u0431\u0430\u0454\u0442\u044c\u0441\u044f "
     "\u043f\u0440\u043e\u0433\u0440\u0430\u043c\u0430?"},
    {s8, "\u0417\u0430\u043a\u0440\u0438\u0442\u0438"},
    {s9,
     "\u041a\u043e\u043f\u0456\u044e\u0432\u0430\u0442\u0438 \u0448\u0442\u0430\u043c\u043f "
     "\u0437\u0431\u0456\u0440\u043a\u0438"},
    {s10, "\u0441\u043a\u043e\u043f\u0456\u0439\u043e\u0432\u0430\u043d\u043e"},
    {s11,
     "\u041f\u0435\u0440\u0435\u0432\u0456\u0440\u043a\u0430 "
     "\u043e\u043d\u043e\u0432\u043b\u0435\u043d\u044c"},
    {s12,
     "\u041d\u0435 \u0432\u0434\u0430\u043b\u043e\u0441\u044f "
     "\u043f\u0435\u0440\u0435\u0432\u0456\u0440\u0438\u0442\u0438 (\u043d\u0435\u043c\u0430\u0454 "
     "\u043c\u0435\u0440\u0435\u0436\u0456?)"},
    {s13, "\u041e\u043d\u043e\u0432\u043b\u0435\u043d\u044c \u043d\u0435\u043c\u0430\u0454"},
    {s14,
     "\u0414\u043e\u0441\u0442\u0443\u043f\u043d\u0435 "
     "\u043e\u043d\u043e\u0432\u043b\u0435\u043d\u043d\u044f: v{version}, "
     "\u0437\u0430\u0432\u0430\u043d\u0442\u0430\u0436\u0438\u0442\u0438"},
    {s15,
     "\u041e\u0441\u0442\u0430\u043d\u043d\u0456\u0439 \u0432\u0438\u043f\u0443\u0441\u043a: v{version}, "
     "\u0437\u0430\u0432\u0430\u043d\u0442\u0430\u0436\u0438\u0442\u0438"},
    {s16, "\u0417\u0430\u0432\u0430\u043d\u0442\u0430\u0436\u0438\u0442\u0438"},
};

// Chosen by the code ru alone, with no fallback to or from the Ukrainian table. {site} stands
// after a preposition, and the host name goes in undeclined.
const Pair ru[] = {
    {s0,
     "{product} {version} ({format}). \u041d\u0430\u0436\u043c\u0438\u0442\u0435, "
     "\u0447\u0442\u043e\u0431\u044b \u043f\u0440\u043e\u0432\u0435\u0440\u0438\u0442\u044c "
     "\u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u044f"},
    {s1,
     "\u041f\u0440\u043e\u0432\u0435\u0440\u0438\u0442\u044c "
     "\u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u044f"},
    {s2,
     "\u0410\u0432\u0442\u043e\u043c\u0430\u0442\u0438\u0447\u0435\u0441\u043a\u0438, \u0440\u0430\u0437 "
     "\u0432 \u0434\u0435\u043d\u044c"},
    {s3,
     "\u0417\u0430\u043f\u0440\u0430\u0448\u0438\u0432\u0430\u0435\u0442 \u0443 GitHub "
     "\u043f\u043e\u0441\u043b\u0435\u0434\u043d\u0438\u0439 \u0432\u044b\u043f\u0443\u0441\u043a. "
     "\u041d\u0430\u043c \u043d\u0438\u0447\u0435\u0433\u043e \u043d\u0435 "
     "\u043e\u0442\u043f\u0440\u0430\u0432\u043b\u044f\u0435\u0442\u0441\u044f."},
    {s4,
     "\u0417\u0430\u043f\u0440\u043e\u0441 \u0438\u0434\u0451\u0442 \u043d\u0430 api.github.com, "
     "\u043a\u043e\u0442\u043e\u0440\u044b\u0439 \u0432\u0438\u0434\u0438\u0442 \u0432\u0430\u0448 "
     "IP-\u0430\u0434\u0440\u0435\u0441, \u043d\u0430\u0437\u0432\u0430\u043d\u0438\u0435 \u0438 "
     "\u0432\u0435\u0440\u0441\u0438\u044e \u044d\u0442\u043e\u0433\u043e "
     "\u043f\u0440\u043e\u0434\u0443\u043a\u0442\u0430. "
     "\u041f\u0440\u043e\u0438\u0437\u0432\u043e\u0434\u0438\u0442\u0435\u043b\u044e "
     "\u043d\u0438\u0447\u0435\u0433\u043e \u043d\u0435 "
     "\u043f\u043e\u0441\u0442\u0443\u043f\u0430\u0435\u0442, \u0430 \u0432\u0435\u0440\u0441\u0438\u0438 "
     "\u0441\u0440\u0430\u0432\u043d\u0438\u0432\u0430\u044e\u0442\u0441\u044f "
     "\u0437\u0434\u0435\u0441\u044c, \u043d\u0430 \u0432\u0430\u0448\u0435\u043c "
     "\u043a\u043e\u043c\u043f\u044c\u044e\u0442\u0435\u0440\u0435."},
    {s5,
     "\u0417\u0430\u043f\u0440\u0430\u0448\u0438\u0432\u0430\u0435\u0442 \u0443 {site} "
     "\u043f\u043e\u0441\u043b\u0435\u0434\u043d\u0438\u0439 \u0432\u044b\u043f\u0443\u0441\u043a."},
    {s6,
     "\u0417\u0430\u043f\u0440\u043e\u0441 \u0438\u0434\u0451\u0442 \u043d\u0430 {site}, "
     "\u0441\u0430\u0439\u0442 "
     "\u043f\u0440\u043e\u0438\u0437\u0432\u043e\u0434\u0438\u0442\u0435\u043b\u044f, "
     "\u043a\u043e\u0442\u043e\u0440\u044b\u0439 \u0432\u0438\u0434\u0438\u0442 \u0432\u0430\u0448 "
     "IP-\u0430\u0434\u0440\u0435\u0441, \u043d\u0430\u0437\u0432\u0430\u043d\u0438\u0435 \u0438 "
     "\u0432\u0435\u0440\u0441\u0438\u044e \u044d\u0442\u043e\u0433\u043e "
     "\u043f\u0440\u043e\u0434\u0443\u043a\u0442\u0430. \u0411\u043e\u043b\u044c\u0448\u0435 "
     "\u043d\u0438\u0447\u0435\u0433\u043e \u043d\u0435 "
     "\u043e\u0442\u043f\u0440\u0430\u0432\u043b\u044f\u0435\u0442\u0441\u044f, \u0430 "
     "\u0432\u0435\u0440\u0441\u0438\u0438 "
     "\u0441\u0440\u0430\u0432\u043d\u0438\u0432\u0430\u044e\u0442\u0441\u044f "
     "\u0437\u0434\u0435\u0441\u044c, \u043d\u0430 \u0432\u0430\u0448\u0435\u043c "
     "\u043a\u043e\u043c\u043f\u044c\u044e\u0442\u0435\u0440\u0435."},
    {s7,
     "\u041d\u0440\u0430\u0432\u0438\u0442\u0441\u044f "
     "\u043f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u0430?"},
    {s8, "\u0417\u0430\u043a\u0440\u044b\u0442\u044c"},
    {s9,
     "\u041a\u043e\u043f\u0438\u0440\u043e\u0432\u0430\u0442\u044c \u0448\u0442\u0430\u043c\u043f "
     "\u0441\u0431\u043e\u0440\u043a\u0438"},
    {s10, "\u0441\u043a\u043e\u043f\u0438\u0440\u043e\u0432\u0430\u043d\u043e"},
    {s11,
     "\u041f\u0440\u043e\u0432\u0435\u0440\u043a\u0430 "
     "\u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u0439"},
    {s12,
     "\u041d\u0435 \u0443\u0434\u0430\u043b\u043e\u0441\u044c "
     "\u043f\u0440\u043e\u0432\u0435\u0440\u0438\u0442\u044c (\u043d\u0435\u0442 \u0441\u0435\u0442\u0438?)"},
    {s13, "\u041e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u0439 \u043d\u0435\u0442"},
    {s14,
     "\u0414\u043e\u0441\u0442\u0443\u043f\u043d\u043e "
     "\u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u0435: v{version}, "
     "\u0441\u043a\u0430\u0447\u0430\u0442\u044c"},
    {s15,
     "\u041f\u043e\u0441\u043b\u0435\u0434\u043d\u0438\u0439 \u0432\u044b\u043f\u0443\u0441\u043a: "
     "v{version}, \u0441\u043a\u0430\u0447\u0430\u0442\u044c"},
    {s16, "\u0421\u043a\u0430\u0447\u0430\u0442\u044c"},
};

const Pair cs[] = {
    {s0, "{product} {version} ({format}). Klikn\u011bte pro aktualizace"},
    {s1, "Zkontrolovat aktualizace"},
    {s2, "Automaticky, jednou denn\u011b"},
    {s3, "Pt\u00e1 se GitHubu na nejnov\u011bj\u0161\u00ed verzi. N\u00e1m se nic neodes\u00edl\u00e1."},
    {s4,
     "Dotaz jde na api.github.com, kter\u00fd vid\u00ed va\u0161i IP adresu a n\u00e1zev a verzi tohoto "
     "produktu. "
     "K v\u00fdrobci se nic nedostane a verze se porovn\u00e1vaj\u00ed zde na va\u0161em "
     "po\u010d\u00edta\u010di."},
    {s5, "Pt\u00e1 se {site} na nejnov\u011bj\u0161\u00ed verzi."},
    {s6,
     "Dotaz jde na {site}, web v\u00fdrobce, kter\u00fd vid\u00ed va\u0161i IP adresu a n\u00e1zev a verzi "
     "tohoto produktu. "
     "Nic jin\u00e9ho se neodes\u00edl\u00e1 a verze se porovn\u00e1vaj\u00ed zde na va\u0161em "
     "po\u010d\u00edta\u010di."},
    {s7, "L\u00edb\u00ed se v\u00e1m aplikace?"},
    {s8, "Zav\u0159\u00edt"},
    {s9, "Kop\u00edrovat raz\u00edtko sestaven\u00ed"},
    {s10, "zkop\u00edrov\u00e1no"},
    {s11, "Hled\u00e1m aktualizace"},
    {s12, "Nelze zkontrolovat (offline?)"},
    {s13, "Aktu\u00e1ln\u00ed"},
    {s14, "K dispozici aktualizace: v{version}, st\u00e1hnout"},
    {s15, "Nejnov\u011bj\u0161\u00ed verze: v{version}, st\u00e1hnout"},
    {s16, "St\u00e1hnout"},
};

// Long sentences are split into adjacent literals that the compiler joins with nothing between
// them, so the space closing a piece is needed: without it s4 would read Alfabricante. Spanish
// uses the informal tu, and in s12 the opening question mark sits inside the parenthesis.
const Pair es[] = {
    {s0, "{product} {version} ({format}). Haz clic para buscar actualizaciones"},
    {s1, "Buscar actualizaciones"},
    {s2, "Autom\u00e1ticamente, una vez al d\u00eda"},
    {s3, "Pregunta a GitHub por la \u00faltima versi\u00f3n. No se nos env\u00eda nada."},
    {s4,
     "La consulta va a api.github.com, que ve tu direcci\u00f3n IP y el nombre y la versi\u00f3n de este "
     "producto. Al "
     "fabricante no le llega nada, y las versiones se comparan aqu\u00ed, en tu equipo."},
    {s5, "Pregunta a {site} por la \u00faltima versi\u00f3n."},
    {s6,
     "La consulta va a {site}, el sitio del fabricante, que ve tu direcci\u00f3n IP y el nombre y la "
     "versi\u00f3n de "
     "este producto. No se env\u00eda nada m\u00e1s, y las versiones se comparan aqu\u00ed, en tu equipo."},
    {s7, "\u00bfTe gusta la app?"},
    {s8, "Cerrar"},
    {s9, "Copiar sello de compilaci\u00f3n"},
    {s10, "copiado"},
    {s11, "Buscando actualizaciones"},
    {s12, "No se pudo comprobar (\u00bfsin conexi\u00f3n?)"},
    {s13, "Al d\u00eda"},
    {s14, "Actualizaci\u00f3n disponible: v{version}, descargar"},
    {s15, "\u00daltima versi\u00f3n: v{version}, descargar"},
    {s16, "Descargar"},
};

// French sets a space before a colon or question mark, as in s7, s12, s14 and s15; it is part of
// the wording. Apostrophes are the curly U+2019, and the reader is addressed as vous.
const Pair fr[] = {
    {s0, "{product} {version} ({format}). Cliquez pour les mises \u00e0 jour"},
    {s1, "Rechercher des mises \u00e0 jour"},
    {s2, "Automatiquement, une fois par jour"},
    {s3, "Demande \u00e0 GitHub la derni\u00e8re version. Rien ne nous est envoy\u00e9."},
    {s4,
     "La requ\u00eate va \u00e0 api.github.com, qui voit votre adresse IP ainsi que le nom et la version de "
     "ce "
     "produit. Rien ne parvient au fabricant, et les versions sont compar\u00e9es ici, sur votre machine."},
    {s5, "Demande \u00e0 {site} la derni\u00e8re version."},
    {s6,
     "La requ\u00eate va \u00e0 {site}, le site du fabricant, qui voit votre adresse IP ainsi que le nom et "
     "la "
     "version de ce produit. Rien d\u2019autre n\u2019est envoy\u00e9, et les versions sont compar\u00e9es "
     "ici, sur votre "
     "machine."},
    {s7, "Vous aimez l\u2019app ?"},
    {s8, "Fermer"},
    {s9, "Copier le tampon de compilation"},
    {s10, "copi\u00e9"},
    {s11, "Recherche de mises \u00e0 jour"},
    {s12, "V\u00e9rification impossible (hors ligne ?)"},
    {s13, "\u00c0 jour"},
    {s14, "Mise \u00e0 jour disponible : v{version}, t\u00e9l\u00e9charger"},
    {s15, "Derni\u00e8re version : v{version}, t\u00e9l\u00e9charger"},
    {s16, "T\u00e9l\u00e9charger"},
};

// Italian uses the informal tu, as in s0, s4 and s7. {site} follows the preposition a without an
// article, so a host name fits in unchanged.
const Pair it[] = {
    {s0, "{product} {version} ({format}). Clicca per gli aggiornamenti"},
    {s1, "Cerca aggiornamenti"},
    {s2, "Automaticamente, una volta al giorno"},
    {s3, "Chiede a GitHub l\u2019ultima versione. A noi non viene inviato nulla."},
    {s4,
     "La richiesta va a api.github.com, che vede il tuo indirizzo IP e il nome e la versione di questo "
     "prodotto. "
     "Al produttore non arriva nulla, e le versioni vengono confrontate qui, sul tuo computer."},
    {s5, "Chiede a {site} l\u2019ultima versione."},
    {s6,
     "La richiesta va a {site}, il sito del produttore, che vede il tuo indirizzo IP e il nome e la versione "
     "di "
     "questo prodotto. Non viene inviato altro, e le versioni vengono confrontate qui, sul tuo computer."},
    {s7, "Ti piace l\u2019app?"},
    {s8, "Chiudi"},
    {s9, "Copia il timbro di build"},
    {s10, "copiato"},
    {s11, "Ricerca aggiornamenti"},
    {s12, "Impossibile verificare (offline?)"},
    {s13, "Aggiornato"},
    {s14, "Aggiornamento disponibile: v{version}, scarica"},
    {s15, "Ultima versione: v{version}, scarica"},
    {s16, "Scarica"},
};

// The reader is addressed informally, as in s4 and s7. s13 is a feminine adjective, agreeing with
// wersja (version), so a rewording around another noun may need a different ending.
const Pair pl[] = {
    {s0, "{product} {version} ({format}). Kliknij, aby sprawdzi\u0107 aktualizacje"},
    {s1, "Sprawd\u017a aktualizacje"},
    {s2, "Automatycznie, raz dziennie"},
    {s3, "Pyta GitHub o najnowsz\u0105 wersj\u0119. Do nas nic nie trafia."},
    {s4,
     "Zapytanie trafia do api.github.com, kt\u00f3ry widzi tw\u00f3j adres IP oraz nazw\u0119 i wersj\u0119 "
     "tego produktu. "
     "Do producenta nic nie dociera, a wersje s\u0105 por\u00f3wnywane tutaj, na twoim komputerze."},
    {s5, "Pyta {site} o najnowsz\u0105 wersj\u0119."},
    {s6,
     "Zapytanie trafia do {site}, strony producenta, kt\u00f3ra widzi tw\u00f3j adres IP oraz nazw\u0119 i "
     "wersj\u0119 tego "
     "produktu. Nic wi\u0119cej nie jest wysy\u0142ane, a wersje s\u0105 por\u00f3wnywane tutaj, na twoim "
     "komputerze."},
    {s7, "Podoba ci si\u0119 aplikacja?"},
    {s8, "Zamknij"},
    {s9, "Kopiuj stempel kompilacji"},
    {s10, "skopiowano"},
    {s11, "Sprawdzanie aktualizacji"},
    {s12, "Nie uda\u0142o si\u0119 sprawdzi\u0107 (offline?)"},
    {s13, "Aktualna"},
    {s14, "Dost\u0119pna aktualizacja: v{version}, pobierz"},
    {s15, "Najnowsza wersja: v{version}, pobierz"},
    {s16, "Pobierz"},
};

// Serves Portuguese whatever the region: normaliseLanguage() drops it, so pt-BR and pt-PT both end
// here. The wording follows European usage, as in transferir for download.
const Pair pt[] = {
    {s0, "{product} {version} ({format}). Clique para atualiza\u00e7\u00f5es"},
    {s1, "Procurar atualiza\u00e7\u00f5es"},
    {s2, "Automaticamente, uma vez por dia"},
    {s3, "Pergunta ao GitHub pela vers\u00e3o mais recente. Nada \u00e9 enviado para n\u00f3s."},
    {s4,
     "O pedido vai para api.github.com, que v\u00ea o seu endere\u00e7o IP e o nome e a vers\u00e3o deste "
     "produto. Nada "
     "chega ao fabricante, e as vers\u00f5es s\u00e3o comparadas aqui, no seu computador."},
    {s5, "Pergunta a {site} pela vers\u00e3o mais recente."},
    {s6,
     "O pedido vai para {site}, o site do fabricante, que v\u00ea o seu endere\u00e7o IP e o nome e a "
     "vers\u00e3o deste "
     "produto. Nada mais \u00e9 enviado, e as vers\u00f5es s\u00e3o comparadas aqui, no seu computador."},
    {s7, "Gosta da app?"},
    {s8, "Fechar"},
    {s9, "Copiar carimbo de compila\u00e7\u00e3o"},
    {s10, "copiado"},
    {s11, "A procurar atualiza\u00e7\u00f5es"},
    {s12, "N\u00e3o foi poss\u00edvel verificar (offline?)"},
    {s13, "Atualizado"},
    {s14, "Atualiza\u00e7\u00e3o dispon\u00edvel: v{version}, transferir"},
    {s15, "Vers\u00e3o mais recente: v{version}, transferir"},
    {s16, "Transferir"},
};

// Romanian s and t take a comma below (U+0219, U+021B). The Turkish table's U+015F has a cedilla
// and looks much the same, so letters should not be copied between the two.
const Pair ro[] = {
    {s0, "{product} {version} ({format}). Clic pentru actualiz\u0103ri"},
    {s1, "Caut\u0103 actualiz\u0103ri"},
    {s2, "Automat, o dat\u0103 pe zi"},
    {s3, "\u00centreab\u0103 GitHub care este cea mai nou\u0103 versiune. Nou\u0103 nu ni se trimite nimic."},
    {s4,
     "Cererea merge la api.github.com, care vede adresa ta IP \u0219i numele \u0219i versiunea acestui "
     "produs. La "
     "produc\u0103tor nu ajunge nimic, iar versiunile sunt comparate aici, pe calculatorul t\u0103u."},
    {s5, "\u00centreab\u0103 {site} care este cea mai nou\u0103 versiune."},
    {s6,
     "Cererea merge la {site}, site-ul produc\u0103torului, care vede adresa ta IP \u0219i numele \u0219i "
     "versiunea "
     "acestui produs. Nu se trimite nimic altceva, iar versiunile sunt comparate aici, pe calculatorul "
     "t\u0103u."},
    {s7, "\u00ce\u021bi place aplica\u021bia?"},
    {s8, "\u00cenchide"},
    {s9, "Copiaz\u0103 \u0219tampila build-ului"},
    {s10, "copiat"},
    {s11, "Se caut\u0103 actualiz\u0103ri"},
    {s12, "Verificarea a e\u0219uat (offline?)"},
    {s13, "La zi"},
    {s14, "Actualizare disponibil\u0103: v{version}, descarc\u0103"},
    {s15, "Cea mai nou\u0103 versiune: v{version}, descarc\u0103"},
    {s16, "Descarc\u0103"},
};

// Turkish endings change with the sound of the word before them. s3 and s4 attach one to a fixed
// name, but s5 and s6 put it on a following noun, sitesine or adresine, so {site} takes a host
// name unchanged.
const Pair tr[] = {
    {s0, "{product} {version} ({format}). G\u00fcncellemeler i\u00e7in t\u0131klay\u0131n"},
    {s1, "G\u00fcncellemeleri denetle"},
    {s2, "Otomatik olarak, g\u00fcnde bir kez"},
    {s3, "GitHub\u2019a en son s\u00fcr\u00fcm\u00fc sorar. Bize hi\u00e7bir \u015fey g\u00f6nderilmez."},
    {s4,
     "\u0130stek api.github.com\u2019a gider; o, IP adresinizi ve bu \u00fcr\u00fcn\u00fcn ad\u0131n\u0131 "
     "ve s\u00fcr\u00fcm\u00fcn\u00fc g\u00f6r\u00fcr. "
     "\u00dcreticiye hi\u00e7bir \u015fey ula\u015fmaz ve s\u00fcr\u00fcmler burada, "
     "bilgisayar\u0131n\u0131zda kar\u015f\u0131la\u015ft\u0131r\u0131l\u0131r."},
    {s5, "{site} sitesine en son s\u00fcr\u00fcm\u00fc sorar."},
    {s6,
     "\u0130stek \u00fcreticinin sitesi {site} adresine gider; o, IP adresinizi ve bu \u00fcr\u00fcn\u00fcn "
     "ad\u0131n\u0131 ve "
     "s\u00fcr\u00fcm\u00fcn\u00fc g\u00f6r\u00fcr. Ba\u015fka hi\u00e7bir \u015fey g\u00f6nderilmez ve "
     "s\u00fcr\u00fcmler burada, bilgisayar\u0131n\u0131zda "
     "kar\u015f\u0131la\u015ft\u0131r\u0131l\u0131r."},
    {s7, "Uygulamay\u0131 be\u011fendiniz mi?"},
    {s8, "Kapat"},
    {s9, "Derleme damgas\u0131n\u0131 kopyala"},
    {s10, "kopyaland\u0131"},
    {s11, "G\u00fcncellemeler denetleniyor"},
    {s12, "Denetlenemedi (\u00e7evrimd\u0131\u015f\u0131?)"},
    {s13, "G\u00fcncel"},
    {s14, "G\u00fcncelleme var: v{version}, indir"},
    {s15, "En son s\u00fcr\u00fcm: v{version}, indir"},
    {s16, "\u0130ndir"},
};

// Taking the array by reference lets the compiler deduce N, 17 for each table here, so the stored
// count follows when entries are added. A plain pointer would lose the length.
template <std::size_t N>
constexpr LanguageTable table(const char* code, const Pair (&pairs)[N]) {
    return {code, pairs, N};
}

// English has a row with no pairs: languageTable() then recognises en, and the lookup loop in
// templateTextIn() runs zero times and returns the text as given. A new language needs its Pair
// array and a row here, with a two-letter lower-case code.
const LanguageTable tables[] = {
    {"en", nullptr, 0}, table("de", de), table("uk", uk), table("ru", ru), table("cs", cs), table("es", es),
    table("fr", fr),    table("it", it), table("pl", pl), table("pt", pt), table("ro", ro), table("tr", tr),
};

}  // namespace

// Position i holds the s constant of that number. With the size written out, an eighteenth entry
// would not compile and a dropped one would leave a null pointer at the end.
const char* const templateSources[17] = {s0, s1,  s2,  s3,  s4,  s5,  s6,  s7, s8,
                                         s9, s10, s11, s12, s13, s14, s15, s16};

// Reduces a locale name to its language part. A separator that is absent leaves the string whole,
// so de stays de. pt_BR.UTF-8 is cut at the hyphen to pt_BR.UTF, then at the underscore to pt. A
// plain C becomes c, which languageTable() rejects by its length.
juce::String normaliseLanguage(const juce::String& reported) {
    return reported.trim()
        .upToFirstOccurrenceOf("-", false, false)
        .upToFirstOccurrenceOf("_", false, false)
        .toLowerCase();
}

// Finds the row for a code given as pointer and length; the length test comes first because the
// comparison reads two bytes regardless. The match is case-sensitive, so DE finds nothing. The
// result points into the static tables and is not to be freed.
const LanguageTable* languageTable(const char* code, std::size_t length) {
    if (code == nullptr || length != 2) return nullptr;
    for (const auto& t : tables)
        if (std::memcmp(t.code, code, 2) == 0) return &t;
    return nullptr;
}

// The code is worked out on the first call and stored; C++ runs that initialisation once even when
// threads race. A change of system language therefore shows only after the process restarts. The
// result is a code that has a row in tables.
juce::String currentLanguage() {
    static const juce::String code = [] {
        // JUCE reports the first preferred language, e.g. "de-DE" (from LANG on Linux).
        const auto first = normaliseLanguage(juce::SystemStats::getDisplayLanguage());
        const auto bytes = first.toStdString();
        // Without a row the answer is en, not the reported code: ja becomes en, while de-DE has
        // already become de and is kept.
        return languageTable(bytes.data(), bytes.size()) != nullptr ? first : juce::String("en");
    }();
    return code;
}

// Looks up one text in an explicit language. The code is taken as it stands: de finds the German
// table, while de-DE has five bytes, finds none and yields English.
juce::String templateTextIn(const juce::String& code, const char* text) {
    // strlen() below needs a real string, so null is treated as empty text.
    if (text == nullptr) text = "";
    const auto bytes = code.toStdString();
    if (const auto* t = languageTable(bytes.data(), bytes.size())) {
        const auto length = std::strlen(text);
        // Compares contents, not addresses, as an equal literal in another source file may sit
        // elsewhere in memory. Equal length plus equal bytes is an exact match, so Close finds s8,
        // while close or a trailing space finds nothing.
        for (std::size_t i = 0; i < t->count; ++i)
            if (std::strlen(t->pairs[i].first) == length && std::memcmp(t->pairs[i].first, text, length) == 0)
                return juce::String::fromUTF8(t->pairs[i].second);
    }
    // Reached for English, for an unknown code and for text without an entry; the placeholders are
    // still in place.
    return juce::String::fromUTF8(text);
}

juce::String templateText(const char* text) {
    return templateTextIn(currentLanguage(), text);
}

// Replaces {name} in a single pass from left to right. Inserted values are not scanned again, so a
// product called {version} stays as written. With count 0 the text comes back as it was and pairs
// is not read.
juce::String fillTemplate(const juce::String& text, const TemplatePair* pairs, std::size_t count) {
    // Works on UTF-8 bytes. Both braces are ASCII and cannot occur inside a multi-byte character,
    // so no cut splits one.
    const std::string source = text.toStdString();
    std::string out;
    out.reserve(source.size());
    std::size_t i = 0;
    while (i < source.size()) {
        if (source[i] != '{') {
            out += source[i++];
            continue;
        }
        // Looks for the nearest closing brace, without regard to another opening one in between.
        // For {a{version} the first name is a{version, which matches nothing; the scan then
        // reaches the inner brace and finds version, so 2.1 gives {a2.1.
        const auto close = source.find('}', i + 1);
        if (close != std::string::npos) {
            // A view into source, valid because source is not changed during the loop.
            const std::string_view name(source.data() + i + 1, close - i - 1);
            const TemplatePair* match = nullptr;
            // There is no break on a match, so if a key is given twice the last pair wins.
            for (std::size_t k = 0; k < count; ++k)
                if (pairs[k].key == name) match = &pairs[k];
            if (match != nullptr) {
                out += match->value.toStdString();
                // Continues in source after the closing brace, which keeps the inserted value from
                // being read as a template.
                i = close + 1;
                continue;
            }
        }
        // No pair for this name, or no closing brace: only the opening brace is copied and the
        // scan moves one byte on, so the rest is still searched for placeholders.
        out += '{';
        ++i;
    }
    return juce::String::fromUTF8(out.c_str());
}

}  // namespace tarnwick::appkit
