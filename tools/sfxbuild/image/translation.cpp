// The translation of translation.h. The layout is the file format of
// image/language_block.h; the English comes from the very tables the stub's
// own texts are compressed from (tools/message_texts.h and
// tools/dialog_templates.h), so a row the stub gains is a row the builder
// translates, with no change here.
//
// Which catalogue entry translates a text: the template's entry with that
// English and a reference into the table the text comes from. An English
// text shown in two roles has one entry per role, told apart by msgctxt
// ("caption", "message", "status line", or the kind of control), so a row
// takes the entry of a message, a control's text that of its control and the
// password caption that of a caption.
#include "tools/sfxbuild/image/translation.h"

#include <string.h>

#include <map>
#include <tuple>

#include "image/language_block.h"
#include "image/messages.h"
#include "tools/dialog_template_encoder.h"
#include "tools/dialog_templates.h"
#include "tools/message_texts.h"
#include "tools/sfxbuild/common/build_error.h"

static_assert(MESSAGE_ROW_COUNT == TRANSLATION_TEXT_ROWS, "every row of the message table is a row of a translation");

namespace {

const char kRowSource[] = "tools/message_texts.h";
const char kDialogSource[] = "tools/dialog_templates.h";
const char kTranslatedFace[] = "MS Shell Dlg";
// The part of a dialog's caption that stays as it is; what follows is translated.
const char kCaptionPrefix[] = "Palvix Self-Extractor - ";

enum class Role { Row, Control, Caption };

bool roleTakes(Role role, const PoEntry &e) {
    if (!e.hasContext) return true;
    const std::string &c = e.msgctxt;
    switch (role) {
    case Role::Row: return c == "message" || c == "status line";
    case Role::Caption: return c == "caption";
    case Role::Control: return c != "message" && c != "status line" && c != "caption";
    }
    return false;
}

bool citedFrom(const PoEntry &e, const char *source) {
    size_t n = strlen(source);
    for (const std::string &r : e.references)
        if (r.compare(0, n, source) == 0 && r.size() > n && r[n] == ':') return true;
    return false;
}

typedef std::tuple<bool, std::string, std::string> Key;   // has context, msgctxt, msgid

Key keyOf(const PoEntry &e) { return Key(e.hasContext, e.msgctxt, e.msgid); }

struct Translator {
    const PoCatalogue &catalogue;
    const PoCatalogue &templateCatalogue;
    std::map<Key, const PoEntry *> translated;

    Translator(const PoCatalogue &c, const PoCatalogue &t) : catalogue(c), templateCatalogue(t) {
        for (const PoEntry &e : catalogue.entries)
            if (isTranslated(e)) translated[keyOf(e)] = &e;
    }

    // The English where the template has no entry for it in this role, or
    // the catalogue none translated.
    std::string text(const char *english, Role role) const {
        const char *source = role == Role::Row ? kRowSource : kDialogSource;
        for (const PoEntry &t : templateCatalogue.entries) {
            if (t.msgid != english || !citedFrom(t, source) || !roleTakes(role, t)) continue;
            auto found = translated.find(keyOf(t));
            if (found != translated.end()) return found->second->msgstr;
        }
        return english;
    }
};

bool rowStaysEnglish(int row) { return row == MSG_NOAUTO || row == MSG_AUTO || row == MSG_TEMP; }

// A layout with its control texts, and the part of its caption after the
// fixed prefix, translated; the strings live in texts.
struct TranslatedLayout {
    std::vector<std::string> texts;
    std::string title;
    std::vector<DialogControl> controls;
    DialogLayout layout;

    TranslatedLayout(const DialogLayout &english, const Translator &t) : layout(english) {
        title = english.title;
        if (strncmp(english.title, kCaptionPrefix, strlen(kCaptionPrefix)) == 0)
            title = kCaptionPrefix + t.text(english.title + strlen(kCaptionPrefix), Role::Caption);
        for (uint16_t i = 0; i < english.controlCount; i++)
            texts.push_back(*english.controls[i].text ? t.text(english.controls[i].text, Role::Control) : "");
        controls.assign(english.controls, english.controls + english.controlCount);
        for (size_t i = 0; i < controls.size(); i++) controls[i].text = texts[i].c_str();
        layout.title = title.c_str();
        layout.controls = controls.data();
        // The face Windows maps to its own dialog font, a TrueType one linked
        // to fonts of every script: the English templates' bitmap face has
        // only its code page's letters, so Cyrillic, Greek or far-eastern
        // control texts would show as boxes, and on a far-eastern system its
        // letters in a face the template was not laid out for.
        layout.faceName = kTranslatedFace;
    }
    TranslatedLayout(const TranslatedLayout &) = delete;
};

void putText(Bytes &out, const std::string &text) {
    putString(out, text);
    out.push_back(0);
}

void alignTo4(Bytes &out) {
    while (out.size() % 4) out.push_back(0);
}

std::string listed(const std::vector<std::string> &conversions) {
    if (conversions.empty()) return "none";
    std::string text;
    for (const std::string &c : conversions) text += (text.empty() ? "%" : " %") + c;
    return text;
}

}  // namespace

std::vector<std::string> formatConversions(const std::string &text) {
    std::vector<std::string> kinds;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        std::string kind;
        if (j < text.size() && text[j] == '%') {
            kinds.push_back("%");
            i = j;
            continue;
        }
        while (j < text.size() && text[j] && strchr("-+ #0", text[j])) j++;
        if (j < text.size() && text[j] == '*') kind += '*', j++;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') j++;
        if (j < text.size() && text[j] == '.') {
            j++;
            if (j < text.size() && text[j] == '*') kind += ".*", j++;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') j++;
        }
        if (text.compare(j, 3, "I64") == 0) kind += "I64", j += 3;
        else
            while (j < text.size() && (text[j] == 'l' || text[j] == 'h')) kind += text[j++];
        if (j < text.size()) kind += text[j];
        else j--;
        kinds.push_back(kind);
        i = j;
    }
    return kinds;
}

void checkConversions(const PoCatalogue &catalogue) {
    for (const PoEntry &e : catalogue.entries) {
        if (!isTranslated(e)) continue;
        std::vector<std::string> english = formatConversions(e.msgid), translated = formatConversions(e.msgstr);
        if (english != translated)
            throw BuildError(catalogue.name + ":" + std::to_string(e.line) + ": the translation of \"" + e.msgid +
                             "\" has the conversions " + listed(translated) + " where the English has " +
                             listed(english) + "; the stub formats its texts with wvsprintf, which takes the "
                             "arguments in the English's order and kind");
    }
}

Bytes buildTranslation(const PoCatalogue &catalogue, const PoCatalogue &templateCatalogue, const std::string &code) {
    Translator t(catalogue, templateCatalogue);
    uint32_t offsets[TRANSLATION_PIECE_COUNT];
    Bytes out(2 * TRANSLATION_PIECE_COUNT, 0);

    for (int row = 0; row < MESSAGE_ROW_COUNT; row++) {
        offsets[row] = (uint32_t)out.size();
        putText(out, rowStaysEnglish(row) ? messageTexts[row] : t.text(messageTexts[row], Role::Row));
    }

    TranslatedLayout mainDialog(mainDialogLayout, t), password(passwordDialogLayout, t);
    // What the stub shows of both dialogs, for its check of the code page on
    // the 95 family: every control text, and the password dialog's caption.
    std::string dialogTexts;
    auto join = [&dialogTexts](const std::string &text) {
        if (text.empty()) return;
        if (!dialogTexts.empty()) dialogTexts += '\n';
        dialogTexts += text;
    };
    for (const std::string &text : mainDialog.texts) join(text);
    join(password.title);
    for (const std::string &text : password.texts) join(text);
    offsets[TRANSLATION_DIALOG_TEXTS] = (uint32_t)out.size();
    putText(out, dialogTexts);

    alignTo4(out);
    offsets[TRANSLATION_MAIN_TEMPLATE] = (uint32_t)out.size();
    putBytes(out, encodeDialogTemplate(mainDialog.layout));
    alignTo4(out);
    offsets[TRANSLATION_PASSWORD_TEMPLATE] = (uint32_t)out.size();
    putBytes(out, encodeDialogTemplate(password.layout));

    // The stub copies each template into a buffer of its own size.
    auto fits = [&code](const char *dialog, uint32_t length, uint32_t most) {
        if (length > most)
            throw BuildError("the " + code + " translation's " + dialog + " dialog takes " + std::to_string(length) +
                             " bytes as a template; the stub holds at most " + std::to_string(most) +
                             " (shorten its control texts)");
    };
    fits("main", offsets[TRANSLATION_PASSWORD_TEMPLATE] - offsets[TRANSLATION_MAIN_TEMPLATE],
         TRANSLATION_MAIN_TEMPLATE_MAX);
    fits("password", (uint32_t)out.size() - offsets[TRANSLATION_PASSWORD_TEMPLATE], TRANSLATION_PASSWORD_TEMPLATE_MAX);
    if (out.size() > TRANSLATION_MAX)
        throw BuildError("the " + code + " translation takes " + std::to_string(out.size()) + " bytes; the stub reads "
                         "at most " + std::to_string(TRANSLATION_MAX) + " (shorten its texts)");
    static_assert(TRANSLATION_MAX <= 0xFFFF, "every offset fits its 16 bits");
    for (int i = 0; i < TRANSLATION_PIECE_COUNT; i++) set16(out, 2 * (size_t)i, (uint16_t)offsets[i]);
    return out;
}
