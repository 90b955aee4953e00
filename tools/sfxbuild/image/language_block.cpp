// The block of language_block.h.
//
// Which users get which catalogue. The stub takes the entry whose LANGID is
// the user's, else the first entry of the user's primary language, else an
// entry for every user (langid 0), else its English. So within a primary
// language the entries are ordered: a plain-language catalogue (sublanguage
// 0, for every country) first, then the catalogues sfxbuild carries in their
// order, zh_CN before zh_TW (Simplified for a Chinese user of no listed
// country), then a shipper's own. A shipper's catalogue for a LANGID takes
// it over from a built-in one; two of the shipper's for one LANGID are
// refused.
//
// Compression: the smallest of zlib's levels and strategies, as the resource
// generator picks the stub's own streams, rather than libdeflate, so that
// the block is the same whichever library a builder was made with (the
// Windows builder has only zlib) and a published file can be rebuilt
// anywhere. No stream, nor the block as it lies in front of PayloadText, may
// hold a false ZIP or configuration signature: a stream whose bytes do, or
// whose last bytes would start one with what follows, takes the next
// smallest compression, and as a last resort stored blocks split across the
// signature.
#include "tools/sfxbuild/image/language_block.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <map>

#include "image/language_block.h"
#include "tools/false_signatures.h"
#include "tools/raw_deflate.h"
#include "tools/sfxbuild/common/build_error.h"
#include "tools/sfxbuild/common/file_io.h"
#include "tools/sfxbuild/common/po_catalogue.h"
#include "tools/sfxbuild/image/builtin_catalogues.h"
#include "tools/sfxbuild/image/language_ids.h"
#include "tools/sfxbuild/image/translation.h"

namespace {

struct Carried {
    std::string code;
    PoCatalogue catalogue;
    bool shipper;
};

struct Planned {
    uint16_t langid;
    size_t language;   // index into the carried languages
};

PoCatalogue builtinCatalogue(const BuiltinCatalogue &b) {
    return readPoCatalogue(std::string((const char *)b.text, b.size), "translations/" + std::string(b.code) +
                                                                          (&b == &builtinTemplate ? ".pot" : ".po"));
}

const BuiltinCatalogue *findBuiltin(const std::string &code) {
    for (size_t i = 0; i < builtinCatalogueCount; i++)
        if (code == builtinCatalogues[i].code) return &builtinCatalogues[i];
    return nullptr;
}

std::string joined(const std::vector<std::string> &codes) {
    std::string text;
    for (const std::string &c : codes) text += (text.empty() ? "" : ", ") + c;
    return text;
}

Carried shipperCatalogue(const std::string &path) {
    if (isFolder(path)) throw BuildError("cannot read catalogue " + path + ": it is a folder");
    Bytes bytes = readFile(path, "catalogue");
    Carried c{"", readPoCatalogue(std::string(bytes.begin(), bytes.end()), path), true};
    std::string language = poHeaderField(c.catalogue, "Language");
    if (language.empty())
        throw BuildError(path + " has no Language field in its header entry; sfxbuild takes the catalogue's "
                         "language from it (Language: de, Language: pt_BR)");
    c.code = canonicalLanguageCode(language);
    if (c.code.empty())
        throw BuildError(path + ": its Language \"" + language + "\" is no language code such as de or pt_BR");
    return c;
}

// The codes asked for, each once.
std::vector<std::string> requestedCodes(const LanguageChoice &choice, const std::vector<Carried> &files) {
    auto fileHas = [&files](const std::string &code) {
        return std::any_of(files.begin(), files.end(), [&code](const Carried &c) { return c.code == code; });
    };
    auto unknown = [](const std::string &code) {
        return BuildError("unknown language \"" + code + "\": sfxbuild carries " + joined(builtinLanguageCodes()) +
                          " (--languages all takes them all); a catalogue of your own comes with --language-file");
    };
    // English without a catalogue of it is the stub's own: nothing to carry.
    std::vector<std::string> codes;
    auto add = [&codes, &fileHas](const std::string &code) {
        if ((code != "en" || fileHas(code)) && std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    };
    if (!choice.one.empty()) {
        std::string code = canonicalLanguageCode(choice.one);
        if (code.empty() || (code != "en" && !findBuiltin(code) && !fileHas(code))) throw unknown(choice.one);
        for (const Carried &f : files)
            if (f.code != code)
                throw BuildError("--language " + code + " gives every user one language; " + f.catalogue.name +
                                 " is a catalogue of " + f.code);
        add(code);
        return codes;
    }
    std::vector<std::string> named;
    for (const std::string &given : choice.languages) {
        if (given == "all") {
            for (const std::string &code : builtinLanguageCodes()) named.push_back(code);
            continue;
        }
        std::string code = canonicalLanguageCode(given);
        if (code.empty() || (code != "en" && !findBuiltin(code) && !fileHas(code))) throw unknown(given);
        named.push_back(code);
    }
    // The built-in ones in their own order, then the shipper's.
    for (const std::string &code : builtinLanguageCodes())
        if (std::find(named.begin(), named.end(), code) != named.end()) add(code);
    for (const std::string &code : named) add(code);
    for (const Carried &f : files) add(f.code);
    return codes;
}

// Entries in the order the stub's search needs (see the top of this file).
std::vector<Planned> planEntries(const std::vector<Carried> &carried, bool forEveryUser) {
    std::vector<Planned> plan;
    if (forEveryUser) return {{LANGUAGE_FOR_EVERY_USER, 0}};
    std::map<uint16_t, size_t> owner;
    for (size_t i = 0; i < carried.size(); i++)
        for (uint16_t id : languageIdsFor(carried[i].code)) {
            auto taken = owner.find(id);
            if (taken == owner.end()) {
                owner[id] = i;
                plan.push_back({id, i});
                continue;
            }
            const Carried &other = carried[taken->second];
            if (other.shipper && carried[i].shipper) {
                char hex[8];
                snprintf(hex, sizeof hex, "0x%04X", id);
                throw BuildError(other.catalogue.name + " (" + other.code + ") and " + carried[i].catalogue.name +
                                 " (" + carried[i].code + ") are both for the Windows language " + hex +
                                 "; give one of them");
            }
            if (carried[i].shipper) {   // the shipper's takes it over from the built-in one
                taken->second = i;
                for (Planned &p : plan)
                    if (p.langid == id) p.language = i;
            }
        }
    std::vector<uint16_t> primaries;
    for (const Planned &p : plan)
        if (std::find(primaries.begin(), primaries.end(), primaryLanguage(p.langid)) == primaries.end())
            primaries.push_back(primaryLanguage(p.langid));
    auto rank = [&primaries](const Planned &p) {
        size_t group = std::find(primaries.begin(), primaries.end(), primaryLanguage(p.langid)) - primaries.begin();
        return std::make_pair(group, (p.langid >> 10) == 0 ? 0 : 1);
    };
    std::stable_sort(plan.begin(), plan.end(), [&rank](const Planned &a, const Planned &b) { return rank(a) < rank(b); });
    return plan;
}

bool inflatesTo(const Bytes &stream, const Bytes &expected) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) return false;
    Bytes out(expected.size() + 64);
    z.next_in = const_cast<uint8_t *>(stream.data());
    z.avail_in = (uInt)stream.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    int status = inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole && out == expected;
}

bool clean(const Bytes &stream) { return falseSignatureAt(stream.data(), stream.size()) == stream.size(); }

// Stored blocks with a block boundary inside every false signature of the
// data, cut `into` bytes after its start: the five bytes of the next
// block's header then stand between its halves.
Bytes storedBlocks(const Bytes &data, size_t into) {
    std::vector<size_t> cuts;
    for (size_t at = 0; at < data.size();) {
        size_t hit = falseSignatureAt(data.data() + at, data.size() - at);
        if (hit == data.size() - at) break;
        cuts.push_back(at + hit + into);
        at += hit + into;
    }
    Bytes out;
    size_t start = 0;
    do {
        size_t end = std::min(data.size(), start + 0xFFFF);
        if (!cuts.empty() && cuts.front() < end) end = cuts.front(), cuts.erase(cuts.begin());
        out.push_back(end == data.size() ? 1 : 0);   // BFINAL, BTYPE 00: stored
        put16(out, (uint16_t)(end - start));
        put16(out, (uint16_t)~(end - start));
        out.insert(out.end(), data.begin() + (long)start, data.begin() + (long)end);
        start = end;
    } while (start < data.size());
    return out;
}

// Every clean raw Deflate stream of the translation, smallest first.
std::vector<Bytes> cleanStreams(const Bytes &input) {
    std::vector<Bytes> found;
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_FIXED, Z_HUFFMAN_ONLY})
        for (int level = 9; level >= 1; level--) {
            Bytes candidate;
            if (deflateRaw(input, level, strategy, candidate) && clean(candidate) && inflatesTo(candidate, input) &&
                std::find(found.begin(), found.end(), candidate) == found.end())
                found.push_back(candidate);
        }
    std::stable_sort(found.begin(), found.end(), [](const Bytes &a, const Bytes &b) { return a.size() < b.size(); });
    for (size_t into : {2, 1, 3}) {
        Bytes stored = storedBlocks(input, into);
        if (clean(stored) && inflatesTo(stored, input)) found.push_back(stored);
    }
    return found;
}

struct Stream {
    Bytes inflated;
    std::vector<Bytes> choices;
    size_t chosen = 0;
};

Bytes layOut(const std::vector<Planned> &plan, const std::vector<size_t> &streamOf, const std::vector<Stream> &streams,
             std::vector<size_t> &streamStart) {
    Bytes block;
    put16(block, (uint16_t)plan.size());
    put16(block, 0);
    size_t at = LANGUAGE_BLOCK_HEADER_SIZE + plan.size() * sizeof(LanguageEntry);
    streamStart.clear();
    for (const Stream &s : streams) {
        streamStart.push_back(at);
        at += s.choices[s.chosen].size();
    }
    for (size_t k = 0; k < plan.size(); k++) {
        const Stream &s = streams[streamOf[k]];
        put16(block, plan[k].langid);
        put16(block, 0);
        put32(block, (uint32_t)streamStart[streamOf[k]]);
        put32(block, (uint32_t)s.choices[s.chosen].size());
        put32(block, (uint32_t)s.inflated.size());
    }
    for (const Stream &s : streams) putBytes(block, s.choices[s.chosen]);
    return block;
}

}  // namespace

std::vector<std::string> builtinLanguageCodes() {
    std::vector<std::string> codes;
    for (size_t i = 0; i < builtinCatalogueCount; i++) codes.push_back(builtinCatalogues[i].code);
    return codes;
}

Bytes buildLanguageBlock(const LanguageChoice &choice) {
    if (!choice.wanted()) return Bytes();
    std::vector<Carried> files;
    for (const std::string &path : choice.files) {
        files.push_back(shipperCatalogue(path));
        for (size_t i = 0; i + 1 < files.size(); i++)
            if (files[i].code == files.back().code)
                throw BuildError(files[i].catalogue.name + " and " + path + " are both catalogues of " +
                                 files.back().code + "; give one of them");
    }
    std::vector<std::string> codes = requestedCodes(choice, files);
    if (codes.empty()) return Bytes();   // English only: the stub's own

    PoCatalogue templateCatalogue = builtinCatalogue(builtinTemplate);
    std::vector<Carried> carried;
    for (const std::string &code : codes) {
        auto file = std::find_if(files.begin(), files.end(), [&code](const Carried &c) { return c.code == code; });
        carried.push_back(file != files.end() ? *file : Carried{code, builtinCatalogue(*findBuiltin(code)), false});
        checkConversions(carried.back().catalogue);
    }
    std::vector<Planned> plan = planEntries(carried, !choice.one.empty());

    // One stream for each language some entry still points at, in the order
    // of their first entries.
    std::vector<Stream> streams;
    std::vector<size_t> streamOf, languageStream(carried.size(), SIZE_MAX);
    for (const Planned &p : plan) {
        if (languageStream[p.language] == SIZE_MAX) {
            languageStream[p.language] = streams.size();
            Stream s;
            s.inflated = buildTranslation(carried[p.language].catalogue, templateCatalogue, carried[p.language].code);
            s.choices = cleanStreams(s.inflated);
            if (s.choices.empty())
                throw BuildError("internal error: no compression of the " + carried[p.language].code +
                                 " translation is free of ZIP signatures");
            streams.push_back(std::move(s));
        }
        streamOf.push_back(languageStream[p.language]);
    }

    std::vector<size_t> streamStart;
    Bytes block;
    for (;;) {
        block = layOut(plan, streamOf, streams, streamStart);
        size_t hit = falseSignatureAt(block.data(), block.size());
        size_t bad;
        if (hit != block.size())
            bad = (size_t)(std::upper_bound(streamStart.begin(), streamStart.end(), hit) - streamStart.begin());
        else if (endsWithSignatureStart(block.data(), block.size()))
            bad = streams.size();
        else
            break;
        bad = bad ? bad - 1 : 0;   // the stream the signature starts in (the table holds none)
        if (++streams[bad].chosen == streams[bad].choices.size())
            throw BuildError("internal error: the translations cannot be laid out free of ZIP signatures");
    }

    if (block.size() > LANGUAGE_BLOCK_MAX) {
        std::vector<std::string> names;
        for (const Carried &c : carried) names.push_back(c.code);
        throw BuildError("the translations chosen (" + joined(names) + ") need " + std::to_string(block.size()) +
                         " bytes; a finished file carries at most " + std::to_string(LANGUAGE_BLOCK_MAX) +
                         ": choose fewer languages");
    }
    return block;
}
