// The tables of language_ids.h. The primary language ids are Windows's LANG_*
// values; a full LANGID is MAKELANGID(primary, SUBLANG_*), the sublanguage in
// the upper 6 bits.
#include "tools/sfxbuild/image/language_ids.h"

#include <ctype.h>

#include "tools/sfxbuild/common/build_error.h"

namespace {

// A row of kPrimaries: an ISO 639 code of two or three letters and its primary language id.
// languageIdsFor returns that id alone, with sublanguage 0, for a code with no country, so "fi"
// gives {0x0B}.
struct Primary {
    const char *code;
    uint16_t id;
};

// ISO 639 codes and their LANG_* values.
const Primary kPrimaries[] = {
    {"af", 0x36}, {"am", 0x5e}, {"ar", 0x01}, {"as", 0x4d}, {"az", 0x2c}, {"ba", 0x6d}, {"be", 0x23},
    {"bg", 0x02}, {"bn", 0x45}, {"bo", 0x51}, {"br", 0x7e}, {"ca", 0x03}, {"co", 0x83}, {"cs", 0x05},
    {"cy", 0x52}, {"da", 0x06}, {"de", 0x07}, {"dv", 0x65}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0a},
    {"et", 0x25}, {"eu", 0x2d}, {"fa", 0x29}, {"fi", 0x0b}, {"fil", 0x64}, {"fo", 0x38}, {"fr", 0x0c},
    {"fy", 0x62}, {"ga", 0x3c}, {"gd", 0x91}, {"gl", 0x56}, {"gu", 0x47}, {"ha", 0x68}, {"he", 0x0d},
    {"hi", 0x39}, {"hu", 0x0e}, {"hy", 0x2b}, {"id", 0x21}, {"ig", 0x70}, {"ii", 0x78}, {"is", 0x0f},
    {"it", 0x10}, {"iu", 0x5d}, {"ja", 0x11}, {"ka", 0x37}, {"kk", 0x3f}, {"kl", 0x6f}, {"km", 0x53},
    {"kn", 0x4b}, {"ko", 0x12}, {"kok", 0x57}, {"ky", 0x40}, {"lb", 0x6e}, {"lo", 0x54}, {"lt", 0x27},
    {"lv", 0x26}, {"mi", 0x81}, {"mk", 0x2f}, {"ml", 0x4c}, {"mn", 0x50}, {"mr", 0x4e}, {"ms", 0x3e},
    {"mt", 0x3a}, {"ne", 0x61}, {"nl", 0x13}, {"oc", 0x82}, {"or", 0x48}, {"pa", 0x46}, {"pl", 0x15},
    {"ps", 0x63}, {"pt", 0x16}, {"qu", 0x6b}, {"rm", 0x17}, {"ro", 0x18}, {"ru", 0x19}, {"rw", 0x87},
    {"sa", 0x4f}, {"se", 0x3b}, {"si", 0x5b}, {"sk", 0x1b}, {"sl", 0x24}, {"sq", 0x1c}, {"sv", 0x1d},
    {"sw", 0x41}, {"ta", 0x49}, {"te", 0x4a}, {"tg", 0x28}, {"th", 0x1e}, {"tk", 0x42}, {"tn", 0x32},
    {"tr", 0x1f}, {"tt", 0x44}, {"ug", 0x80}, {"uk", 0x22}, {"ur", 0x20}, {"uz", 0x43}, {"vi", 0x2a},
    {"wo", 0x88}, {"xh", 0x34}, {"yo", 0x6a}, {"zh", 0x04}, {"zu", 0x35},
};

// A row of kFull: a code matched whole, with or without a country, and its full LANGID.
// languageIdsFor searches these rows before kPrimaries, so "de" gets 0x0407 from here rather than
// the bare primary 0x07.
struct Full {
    const char *code;
    uint16_t id;
};

// Codes with a LANGID of their own: the catalogues sfxbuild carries (their
// ids as the stub matches them), the languages that share a primary id with
// another, and the countries of the languages spoken in several.
const Full kFull[] = {
    // The built-in catalogues. Spanish is the modern sort of Spain.
    {"de", 0x0407}, {"fr", 0x040C}, {"es", 0x0C0A}, {"it", 0x0410}, {"pt_BR", 0x0416}, {"nl", 0x0413},
    {"pl", 0x0415}, {"ru", 0x0419}, {"tr", 0x041F}, {"ja", 0x0411}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404},
    {"ko", 0x0412},
    // One primary id, several languages: LANG_CROATIAN = LANG_SERBIAN = LANG_BOSNIAN,
    // and Norwegian's Bokmal and Nynorsk. Serbian is written in Cyrillic unless
    // the catalogue says otherwise, as gettext's sr does.
    {"hr", 0x041A}, {"sr", 0x0C1A}, {"bs", 0x141A}, {"nb", 0x0414}, {"nn", 0x0814}, {"no", 0x0414},
    {"hr_HR", 0x041A}, {"hr_BA", 0x101A}, {"sr_RS", 0x281A}, {"sr_ME", 0x301A}, {"sr_BA", 0x1C1A},
    {"bs_BA", 0x141A}, {"nb_NO", 0x0414}, {"nn_NO", 0x0814},
    {"ar_SA", 0x0401}, {"ar_IQ", 0x0801}, {"ar_EG", 0x0C01}, {"ar_LY", 0x1001}, {"ar_DZ", 0x1401},
    {"ar_MA", 0x1801}, {"ar_TN", 0x1C01}, {"ar_OM", 0x2001}, {"ar_YE", 0x2401}, {"ar_SY", 0x2801},
    {"ar_JO", 0x2C01}, {"ar_LB", 0x3001}, {"ar_KW", 0x3401}, {"ar_AE", 0x3801}, {"ar_BH", 0x3C01},
    {"ar_QA", 0x4001},
    {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404},
    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407},
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_JM", 0x2009}, {"en_BZ", 0x2809}, {"en_TT", 0x2C09},
    {"en_ZW", 0x3009}, {"en_PH", 0x3409}, {"en_IN", 0x4009}, {"en_MY", 0x4409}, {"en_SG", 0x4809},
    {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es_GT", 0x100A}, {"es_CR", 0x140A}, {"es_PA", 0x180A},
    {"es_DO", 0x1C0A}, {"es_VE", 0x200A}, {"es_CO", 0x240A}, {"es_PE", 0x280A}, {"es_AR", 0x2C0A},
    {"es_EC", 0x300A}, {"es_CL", 0x340A}, {"es_UY", 0x380A}, {"es_PY", 0x3C0A}, {"es_BO", 0x400A},
    {"es_SV", 0x440A}, {"es_HN", 0x480A}, {"es_NI", 0x4C0A}, {"es_PR", 0x500A}, {"es_US", 0x540A},
    {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C},
    {"fr_MC", 0x180C},
    {"it_IT", 0x0410}, {"it_CH", 0x0810}, {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"pt_PT", 0x0816},
    {"sv_SE", 0x041D}, {"sv_FI", 0x081D}, {"ms_MY", 0x043E}, {"ms_BN", 0x083E}, {"ru_RU", 0x0419},
    {"ro_RO", 0x0418}, {"ko_KR", 0x0412}, {"ja_JP", 0x0411}, {"pl_PL", 0x0415},
    {"tr_TR", 0x041F}, {"bg_BG", 0x0402}, {"ca_ES", 0x0403}, {"cs_CZ", 0x0405}, {"da_DK", 0x0406},
    {"el_GR", 0x0408}, {"fi_FI", 0x040B}, {"he_IL", 0x040D}, {"hu_HU", 0x040E}, {"is_IS", 0x040F},
    {"sk_SK", 0x041B}, {"sq_AL", 0x041C}, {"th_TH", 0x041E}, {"ur_PK", 0x0420}, {"id_ID", 0x0421},
    {"uk_UA", 0x0422}, {"be_BY", 0x0423}, {"sl_SI", 0x0424}, {"et_EE", 0x0425}, {"lv_LV", 0x0426},
    {"lt_LT", 0x0427}, {"fa_IR", 0x0429}, {"vi_VN", 0x042A}, {"hy_AM", 0x042B}, {"eu_ES", 0x042D},
    {"mk_MK", 0x042F}, {"af_ZA", 0x0436}, {"ka_GE", 0x0437}, {"hi_IN", 0x0439}, {"kk_KZ", 0x043F},
    {"gl_ES", 0x0456},
};

// Readers in these places get zh_TW's catalogue too: Traditional Chinese.
const uint16_t kTraditionalChineseToo[] = {0x0C04, 0x1404};

}  // namespace

// Splits at the first '_' or '-', lowercases a language of two or three letters and uppercases a
// country of two, so "PT-br" becomes "pt_BR". Any other shape gives the empty string, which every
// caller here takes as "no language code".
std::string canonicalLanguageCode(const std::string &code) {
    size_t split = code.find_first_of("_-");
    std::string language = code.substr(0, split), country = split == std::string::npos ? "" : code.substr(split + 1);
    // The length is checked before the letters: "", "d" and "germ" all fail here.
    if (language.size() < 2 || language.size() > 3) return "";
    for (char &c : language) {
        if (!isalpha((unsigned char)c)) return "";
        c = (char)tolower((unsigned char)c);
    }
    // With no separator the language stands alone, so "DE" gives "de".
    if (split == std::string::npos) return language;
    // Only a two-letter country passes. A separator with nothing behind it, a script or an
    // encoding makes the whole code invalid, so "de_", "sr_Latn" and "en_US.UTF-8" all give "".
    if (country.size() != 2) return "";
    for (char &c : country) {
        if (!isalpha((unsigned char)c)) return "";
        c = (char)toupper((unsigned char)c);
    }
    return language + "_" + country;
}

// Expects a code already made canonical by canonicalLanguageCode. The ids come back in the order
// planEntries claims them, with the catalogue's own LANGID first.
std::vector<uint16_t> languageIdsFor(const std::string &code) {
    for (const Full &f : kFull)
        if (code == f.code) {
            std::vector<uint16_t> ids = {f.id};
            // zh_TW also claims the ids of Hong Kong and Macau, so it yields {0x0404, 0x0C04,
            // 0x1404}. A shipper's zh_HK catalogue then meets the built-in zh_TW on 0x0C04, and
            // planEntries lets the shipper's take that id over.
            if (code == "zh_TW") ids.insert(ids.end(), std::begin(kTraditionalChineseToo), std::end(kTraditionalChineseToo));
            return ids;
        }
    // Reached only when the code has no kFull row. The language part is looked up on its own, so
    // "fi_SE" is checked as "fi".
    std::string language = code.substr(0, code.find('_'));
    for (const Primary &p : kPrimaries)
        if (language == p.code) {
            // A bare language gives its primary id with sublanguage 0, which the stub falls back
            // to for every country of that language.
            if (language == code) return {p.id};
            // A language that is known, paired with a country kFull lacks, is refused rather than
            // widened to every user of that language. "fi_SE" fails here, while "fi" alone would
            // pass.
            throw BuildError("sfxbuild knows no Windows language id for " + code + "; give the catalogue the "
                             "Language " + language + " (every " + language + " user gets it), or use a country "
                             "it knows");
        }
    // The language is in neither table, so "xx" or "xx_YY" ends here; nothing is guessed for it.
    throw BuildError("Windows has no language id for \"" + code + "\" that sfxbuild knows");
}
