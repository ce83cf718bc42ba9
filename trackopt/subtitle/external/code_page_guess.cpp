#include "subtitle/external/code_page_guess.h"

#include <QString>
#include <QTextCodec>

#include <uchardet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace codepage {

namespace {

// The letters (lower case) of the languages subtitle files are written in,
// beyond ASCII; for the scripts other than Latin every letter of the
// language.
struct Language {
    const char* name;
    const char16_t* letters;
    // A few of its most frequent words, blank-separated (lower case): what
    // tells apart two languages whose letters two code pages put at the
    // same bytes, in a text too short for its letters alone.
    const char16_t* words = u"";
    // How much one letter of it counts: less for a language that subtitle
    // files are seldom written in, whose letters another code page's
    // common language shares (Icelandic's ð, þ, ý are Turkish ğ, ş, ı).
    double weight = 1.0;
};

const Language kFrench{"fr", u"àâæçéèêëîïôœùûüÿ",
                       u"le la les de des et est je ne pas un une que qui il elle vous nous tu on où ça à mais pour "
                       u"dans avec ce moi toi oui non"};
const Language kGerman{
    "de", u"äöüß",
    u"der die das und ist nicht ich du sie wir ein eine zu mit für auf dass es er aber was wie hier ja nein"};
const Language kSpanish{"es", u"áéíñóúü",
                        u"el la los las de que y en es no un una por con se lo qué sí pero para está yo tú aquí"};
const Language kPortuguese{"pt", u"áâãàçéêíóôõú", u"o a os as de que e em um uma não é com para se eu você"};
const Language kItalian{"it", u"àèéìíîòóùú",
                        u"il la di che e è non un una per con sono io tu lo mi in più già così perché anche questo"};
const Language kDutch{"nl", u"éëïóöüèáà", u"de het een en is niet ik je dat van zijn we hij ze"};
const Language kDanish{"da", u"æøåéó", u"og er det jeg ikke en at til på du har hvad"};
const Language kSwedish{"sv", u"åäöé", u"och är det jag inte en att till på du har vad"};
const Language kFinnish{"fi", u"äöåšž", u"ja on ei se että minä sinä hän mitä ole oli"};
const Language kIcelandic{"is", u"áðéíóúýþæö", u"og er að ég ekki það en ég þú við hann hún hvað já nei hér", 0.5};
const Language kCatalan{"ca", u"àçèéíïòóúü", u"el la els les de que i és no un una per amb"};
const Language kAlbanian{"sq", u"ëç", u"dhe në është një të për me nuk unë ti"};
const Language kPolish{"pl", u"ąćęłńóśźż",
                       u"nie to jest się na że w z i co ja ty jak ale tak tutaj dlaczego cię mnie mój moja już"};
const Language kCzech{"cs", u"áčďéěíňóřšťúůýž",
                      u"kde je to se na že v a nevím jsem ty já jak co ale tady ano ne proč tě mě už není moje"};
const Language kSlovak{"sk", u"áäčďéíĺľňóôŕšťúýž",
                       u"kde je to sa na že v a som ty ja ako čo nie kto kde prečo áno nie"};
const Language kHungarian{"hu", u"áéíóöőúüű", u"a az és nem hogy egy van ez én te mi nem igen hogy mit miért itt ott"};
const Language kCroatian{"hr", u"čćđšž", u"je to se na da i u ne sam ti ja što tko gdje što kako zašto sam si smo"};
const Language kSlovene{"sl", u"čšž", u"je to se na da in v ne sem ti jaz kaj kdo kje kaj zakaj sem si smo"};
const Language kRomanian{
    "ro", u"ăâîșțşţ",
    u"și de la nu în este un o a că eu tu ce fost foarte bine mai sunt pe cu să cine unde când cum de ce"};
const Language kTurkish{"tr", u"çğıöşüâîûİ",
                        u"bir ve bu ne için değil çok ben sen mi da de ama daha o mı ile gibi kadar var yok evet hayır "
                        u"nerede neden şimdi burada tamam onu beni seni"};
const Language kLithuanian{"lt", u"ąčęėįšųūž",
                           u"ir kad aš tu ne su yra kas tai man jis ji mes jūs čia gerai labai kur kodėl taip ne aš"};
const Language kLatvian{
    "lv", u"āčēģīķļņšūž",
    u"un ir es tu kas ar nav ka man to ko vai tas viņš viņa mēs jūs šeit labi kur kāpēc jā nē labi"};
const Language kEstonian{"et", u"äöõüšž",
                         u"ja on ei see ma sa mis kas et aga kui siin tema meie teie hästi te me nad oli ole mida kes "
                         u"miks kus nüüd homme täna jah tere"};
const Language kVietnamese{"vi", u"àáâãèéêìíòóôõùúýăđơư\u0300\u0301\u0303\u0309\u0323",
                           u"tôi không là có và của anh em một"};
const Language kRussian{"ru", u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя"};
const Language kUkrainian{"uk", u"абвгґдеєжзиіїйклмнопрстуфхцчшщьюя’"};
const Language kBelarusian{"be", u"абвгдеёжзійклмнопрстуўфхцчшыьэюя’"};
const Language kBulgarian{"bg", u"абвгдежзийклмнопрстуфхцчшщъьюя"};
const Language kSerbian{"sr", u"абвгдђежзијклљмнњопрстћуфхцчџш"};
const Language kMacedonian{"mk", u"абвгдѓежзѕијклљмнњопрстќуфхцчџш"};
// Final sigma counts only at a word's end, and ΰ, common as a misreading of
// Hebrew's alef, never (it is all but unused).
const Language kGreek{"el", u"αβγδεζηθικλμνξοπρστυφχψωάέήίόύώϊϋΐ"};
const Language kHebrew{"he",
                       u"אבגדהוזחטיכךלמםנןסעפףצץקרשת\u05b0\u05b1\u05b2\u05b3\u05b4\u05b5\u05b6\u05b7\u05b8\u05b9\u05bb"
                       u"\u05bc\u05bf\u05c1\u05c2"};
const Language kArabic{"ar",
                       u"ءآأؤإئابةتثجحخدذرزسشصضطظعغفقكلمنهوىي\u064b\u064c\u064d\u064e\u064f\u0650\u0651\u0652پچژکگی"};
const Language kThai{"th", nullptr}; // every letter and mark of the Thai block

// The East Asian encodings; their bytes are judged by the code ranges of
// the common characters of each (see commonPairs).
enum class Wide { None, Big5, Gb, Korean, ShiftJis, EucJp };

struct Candidate {
    const char* name; // Qt's codec name
    Wide wide;
    std::vector<const Language*> languages;
    // uchardet's names of this code page (and of those with the same letters
    // in the same bytes), upper case.
    std::vector<const char*> detected;
};

const std::vector<Candidate>& candidates()
{
    static const std::vector<const Language*> western = {&kFrench,  &kGerman,    &kSpanish, &kPortuguese,
                                                         &kItalian, &kDutch,     &kDanish,  &kSwedish,
                                                         &kFinnish, &kIcelandic, &kCatalan, &kAlbanian};
    static const std::vector<const Language*> central = {&kPolish,  &kCzech,    &kSlovak,   &kHungarian, &kCroatian,
                                                         &kSlovene, &kRomanian, &kAlbanian, &kGerman};
    static const std::vector<const Language*> cyrillic = {&kRussian,   &kUkrainian, &kBelarusian,
                                                          &kBulgarian, &kSerbian,   &kMacedonian};
    static const std::vector<const Language*> baltic = {&kLithuanian, &kLatvian, &kEstonian, &kPolish,
                                                        &kGerman,     &kSwedish, &kFinnish,  &kDanish};
    static const std::vector<const Language*> turkish = {&kTurkish, &kFrench, &kGerman, &kSpanish, &kPortuguese,
                                                         &kItalian, &kDutch,  &kDanish, &kSwedish, &kFinnish};
    static const std::vector<Candidate> list = {
        {"windows-1252", Wide::None, western, {"WINDOWS-1252", "ISO-8859-1"}},
        {"windows-1250", Wide::None, central, {"WINDOWS-1250"}},
        {"windows-1251", Wide::None, cyrillic, {"WINDOWS-1251"}},
        {"windows-1253", Wide::None, {&kGreek}, {"WINDOWS-1253"}},
        {"windows-1254", Wide::None, turkish, {"WINDOWS-1254", "ISO-8859-9"}},
        {"windows-1255", Wide::None, {&kHebrew}, {"WINDOWS-1255"}},
        {"windows-1256", Wide::None, {&kArabic, &kFrench}, {"WINDOWS-1256"}},
        {"windows-1257", Wide::None, baltic, {"WINDOWS-1257"}},
        {"windows-1258", Wide::None, {&kVietnamese, &kFrench}, {"WINDOWS-1258"}},
        {"windows-874", Wide::None, {&kThai}, {"TIS-620", "WINDOWS-874", "ISO-8859-11"}},
        {"ISO-8859-15", Wide::None, western, {"ISO-8859-15"}},
        {"ISO-8859-2", Wide::None, central, {"ISO-8859-2"}},
        {"ISO-8859-7", Wide::None, {&kGreek}, {"ISO-8859-7"}},
        {"ISO-8859-8", Wide::None, {&kHebrew}, {"ISO-8859-8"}},
        {"ISO-8859-13", Wide::None, baltic, {"ISO-8859-13"}},
        {"KOI8-R", Wide::None, cyrillic, {"KOI8-R"}},
        {"KOI8-U", Wide::None, cyrillic, {"KOI8-U"}},
        {"IBM866", Wide::None, cyrillic, {"IBM866"}},
        {"Big5", Wide::Big5, {}, {"BIG5"}},
        {"GB18030", Wide::Gb, {}, {"GB18030", "GB2312", "GBK", "EUC-CN"}},
        {"windows-949", Wide::Korean, {}, {"UHC", "EUC-KR", "CP949"}},
        {"Shift_JIS", Wide::ShiftJis, {}, {"SHIFT_JIS", "CP932", "WINDOWS-31J"}},
        {"EUC-JP", Wide::EucJp, {}, {"EUC-JP"}},
    };
    return list;
}

// The codec of an East Asian encoding uchardet names, for names outside the
// candidates (ISO-2022-JP, which the bytes alone would not tell).
const char* wideCodecFor(const QByteArray& detected)
{
    for (const Candidate& c : candidates()) {
        if (c.wide == Wide::None)
            continue;
        for (const char* name : c.detected) {
            if (detected == name)
                return c.name;
        }
    }
    if (detected == "ISO-2022-JP")
        return "ISO-2022-JP";
    return nullptr;
}

QByteArray detectedName(const char* data, size_t size)
{
    std::unique_ptr<std::remove_pointer<uchardet_t>::type, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                          uchardet_delete);
    if (!detector)
        return QByteArray();
    const size_t piece = 1 << 30;
    for (size_t at = 0; at < size; at += piece) {
        if (uchardet_handle_data(detector.get(), data + at, size - at < piece ? size - at : piece) != 0)
            return QByteArray();
    }
    uchardet_data_end(detector.get());
    const char* found = uchardet_get_charset(detector.get());
    return found ? QByteArray(found).toUpper() : QByteArray();
}

// The lines that hold a byte past ASCII, up to about 64 KB of them: what
// tells the code pages apart, and little enough to decode with each.
QByteArray sample(const char* data, size_t size)
{
    QByteArray out;
    const size_t limit = 64 * 1024;
    size_t begin = 0;
    while (begin < size && static_cast<size_t>(out.size()) < limit) {
        const void* nl = std::memchr(data + begin, '\n', size - begin);
        const size_t end = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) : size;
        bool high = false;
        for (size_t i = begin; i < end && !high; ++i)
            high = static_cast<unsigned char>(data[i]) >= 0x80;
        if (high) {
            out.append(data + begin, static_cast<int>(end - begin));
            out.append('\n');
        }
        begin = end + 1;
    }
    return out;
}

QString decoded(const Candidate& c, const QByteArray& bytes)
{
    if (std::strcmp(c.name, "windows-874") == 0) {
        QString text;
        text.reserve(bytes.size());
        for (const char b : bytes)
            text += QChar(thaiWindows(static_cast<unsigned char>(b)));
        return text;
    }
    QTextCodec* codec = QTextCodec::codecForName(c.name);
    if (!codec)
        return QString();
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return codec->toUnicode(bytes.constData(), bytes.size(), &state);
}

bool usualPunctuation(char16_t c)
{
    static const char16_t kUsual[] = u"\u00a0«»“”„‘’‚–—…•·¡¿°€§©®™¨´\u200c\u200d\u200e\u200f\u060c\u061b\u061f";
    for (const char16_t* p = kUsual; *p; ++p) {
        if (*p == c)
            return true;
    }
    return false;
}

bool isThai(char16_t c)
{
    return c >= 0x0E01 && c <= 0x0E5B;
}

bool inLanguage(const Language& l, char16_t lower)
{
    if (!l.letters)
        return isThai(lower);
    for (const char16_t* p = l.letters; *p; ++p) {
        if (*p == lower)
            return true;
    }
    return false;
}

bool isFrequentWord(const Language& l, const QString& word)
{
    const char16_t* p = l.words;
    const int size = word.size();
    while (*p) {
        const char16_t* end = p;
        while (*end && *end != u' ')
            ++end;
        if (end - p == size && std::equal(p, end, word.utf16()))
            return true;
        p = *end ? end + 1 : end;
    }
    return false;
}

// How well the decoded text reads as one language of the candidate.
double letterScore(const Candidate& c, const QString& text)
{
    const int n = text.size();
    std::vector<int> good(c.languages.size(), 0), bad(c.languages.size(), 0);
    int invalid = 0, odd = 0, upper = 0, cased = 0, caseBreaks = 0;
    int i = 0;
    while (i < n) {
        const char16_t ch = text.at(i).unicode();
        if (ch < 0x80) {
            ++i;
            continue;
        }
        if (ch == 0xFFFD || (ch >= 0x80 && ch < 0xA0)) {
            ++invalid;
            ++i;
            continue;
        }
        const QChar q(ch);
        if (!q.isLetter() && !q.isMark()) {
            if (!usualPunctuation(ch)) {
                ++odd;
                // A symbol between two letters is no punctuation at all.
                if (i > 0 && i + 1 < n && text.at(i - 1).isLetter() && text.at(i + 1).isLetter())
                    odd += 2;
            }
            ++i;
            continue;
        }
        // The word around this letter.
        int begin = i;
        while (begin > 0 && (text.at(begin - 1).isLetter() || text.at(begin - 1).isMark()))
            --begin;
        int end = i;
        while (end < n && (text.at(end).isLetter() || text.at(end).isMark()))
            ++end;
        // One script, and one of the case patterns of real words: all
        // small, capitalised, or all capitals ("ГОнї", "пРИВЕТ" are
        // misreadings).
        bool ascii = false;
        int uppers = 0, lowers = 0;
        bool upperAfterFirst = false;
        for (int k = begin; k < end; ++k) {
            const QChar w = text.at(k);
            if (w.unicode() < 0x80)
                ascii = true;
            if (w.isLower()) {
                ++lowers;
            } else if (w.isUpper()) {
                ++uppers;
                upperAfterFirst |= k > begin;
            }
        }
        if (lowers > 0 && upperAfterFirst)
            ++caseBreaks;
        upper += uppers;
        cased += uppers + lowers;
        for (int k = i; k < end; ++k) {
            const QChar w = text.at(k);
            const char16_t lower = w.toLower().unicode();
            if (w.unicode() < 0x80)
                continue;
            for (size_t l = 0; l < c.languages.size(); ++l) {
                const Language& lang = *c.languages[l];
                // A capital whose small letter is ASCII (Turkish İ) is
                // listed as itself.
                bool fits = inLanguage(lang, lower < 0x80 ? w.unicode() : lower);
                if (&lang == &kGreek && lower == u'ς')
                    fits = k + 1 == end; // final sigma ends a word
                // Thai: a vowel written before its consonant has one after
                // it, a vowel or tone mark above or below one has a letter
                // before it.
                if (&lang == &kThai && fits) {
                    const auto consonant = [](char16_t x) { return x >= 0x0E01 && x <= 0x0E2E; };
                    const char16_t next = k + 1 < n ? text.at(k + 1).unicode() : 0;
                    const char16_t previous = k > 0 ? text.at(k - 1).unicode() : 0;
                    if (lower == 0x0E03 || lower == 0x0E05)
                        fits = false; // letters no longer written
                    else if (lower >= 0x0E40 && lower <= 0x0E44)
                        fits = consonant(next);
                    else if (lower == 0x0E31 || (lower >= 0x0E34 && lower <= 0x0E3A)
                             || (lower >= 0x0E47 && lower <= 0x0E4E))
                        fits = isThai(previous);
                }
                // A Vietnamese word is one syllable: never more than seven
                // letters.
                if (&lang == &kVietnamese && end - begin > 7)
                    fits = false;
                // A Greek capital with its accent begins a word.
                if (&lang == &kGreek && w.isUpper() && k > begin
                    && std::u16string(u"άέήίόύώ").find(lower) != std::u16string::npos)
                    fits = false;
                // A word of a script other than Latin holds no ASCII letter.
                const bool latin = lang.letters && lang.letters[0] < 0x0250;
                if (!latin && ascii)
                    fits = false;
                (fits ? good : bad)[l] += 1;
            }
        }
        i = end;
    }
    // The language's frequent words in the text (its first 8,000
    // characters tell enough).
    std::vector<int> hits(c.languages.size(), 0);
    {
        QString word;
        const int scanned = std::min(n, 8000);
        for (int k = 0; k <= scanned; ++k) {
            const QChar w = k < scanned ? text.at(k) : QChar(u' ');
            if (w.isLetter() || w.isMark()) {
                word += w.toLower();
                continue;
            }
            if (word.isEmpty())
                continue;
            for (size_t l = 0; l < c.languages.size(); ++l) {
                if (isFrequentWord(*c.languages[l], word))
                    ++hits[l];
            }
            word.clear();
        }
    }
    double best = -1e9;
    for (size_t l = 0; l < c.languages.size(); ++l)
        best = std::max(best, c.languages[l]->weight * good[l] - 4.0 * bad[l] + 0.5 * hits[l]);
    if (c.languages.empty())
        best = 0;
    double score = best - 8.0 * invalid - 3.0 * odd - 2.0 * caseBreaks;
    // Thai writes vowels and tone marks above and below its letters all
    // the time: a run of Thai letters without any is other bytes misread.
    int thai = 0, thaiMarks = 0;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        thai += isThai(u);
        thaiMarks += u == 0x0E31 || (u >= 0x0E34 && u <= 0x0E3A) || (u >= 0x0E47 && u <= 0x0E4E);
    }
    if (thai >= 6 && thaiMarks * 10 < thai)
        score -= thai;
    // Text of small letters with a capital now and then; mostly capitals
    // is a misreading (KOI8-R read as Windows-1251 swaps the cases).
    if (cased >= 8 && upper * 2 > cased)
        score -= (static_cast<double>(upper) / cased - 0.5) * 2.0 * cased;
    return score;
}

// East Asian text: each two-byte character scores by whether it lies among
// the encoding's common characters (the frequent hanzi, the Hangul
// syllables, the kana and the first-level kanji, the full-width
// punctuation); the codec's decoding must hold no undefined sequence.
double wideScore(const Candidate& c, const QByteArray& bytes, const QString& text)
{
    int invalid = 0;
    for (const QChar ch : text)
        invalid += ch.unicode() == 0xFFFD;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int n = bytes.size();
    int common = 0, rare = 0, spaces = 0, kana = 0, kanji = 0;
    bool afterLatin = false; // the character before was a Latin letter
    std::vector<uint16_t> pairs;
    for (int i = 0; i < n;) {
        const unsigned a = p[i];
        if (a < 0x80) {
            spaces += a == ' ' && i > 0 && p[i - 1] >= 0x80;
            afterLatin = ((a | 0x20) >= 'a' && (a | 0x20) <= 'z');
            ++i;
            continue;
        }
        const unsigned b = i + 1 < n ? p[i + 1] : 0;
        bool isCommon = false;
        bool isKanji = false;
        int length = 2;
        switch (c.wide) {
        case Wide::Big5:
            isCommon = (a >= 0xA4 && a <= 0xC6) || (a >= 0xA1 && a <= 0xA3);
            break;
        case Wide::Gb:
            if (b >= 0x30 && b <= 0x39)
                length = 4; // a four-byte sequence: rare
            else
                isCommon = (a >= 0xB0 && a <= 0xD7 && b >= 0xA1) || (a >= 0xA1 && a <= 0xA3 && b >= 0xA1);
            break;
        case Wide::Korean:
            isCommon = (a >= 0xB0 && a <= 0xC8 && b >= 0xA1) || (a == 0xA1 && b >= 0xA1);
            break;
        case Wide::ShiftJis:
            if (a >= 0xA1 && a <= 0xDF) {
                length = 1; // a half-width katakana
                isCommon = false;
            } else {
                isCommon = a == 0x81 || a == 0x82 || a == 0x83;
                kana += a == 0x82 || a == 0x83;
                isKanji = a >= 0x88 && a <= 0x98;
            }
            break;
        case Wide::EucJp:
            isCommon = a == 0xA1 || a == 0xA4 || a == 0xA5;
            kana += a == 0xA4 || a == 0xA5;
            isKanji = a >= 0xB0 && a <= 0xCF;
            break;
        case Wide::None:
            break;
        }
        // A character whose second byte is a Latin letter running on into
        // more Latin letters is a Latin word misread ("\xAEeljko").
        const auto latin = [](unsigned x) { return (x | 0x20) >= 'a' && (x | 0x20) <= 'z'; };
        // So is one right before or after a Latin letter: East Asian text
        // sets Latin words apart with blanks or punctuation.
        if (length == 2 && (afterLatin || (i + 2 < n && latin(p[i + 2])))) {
            isCommon = false;
            isKanji = false;
        }
        if (length == 2)
            pairs.push_back(static_cast<uint16_t>(a << 8 | b));
        if (isKanji)
            ++kanji;
        else
            (isCommon ? common : rare) += 1;
        afterLatin = false;
        i += length;
    }
    // Japanese text without kana is no Japanese: its kanji count only
    // beside them.
    if (kana > 0)
        common += kanji;
    else
        rare += kanji;
    // Two bytes a character: counted as two letters of a single-byte page.
    double score = 2.0 * common - 4.0 * rare - 8.0 * invalid;
    // Text uses many characters; a byte pair repeated over and over is one
    // accented letter of a Latin name.
    std::sort(pairs.begin(), pairs.end());
    const size_t distinct = static_cast<size_t>(std::unique(pairs.begin(), pairs.end()) - pairs.begin());
    if (pairs.size() >= 20 && distinct < 4)
        score -= static_cast<double>(pairs.size());
    // Korean puts blanks between its words, Chinese and Japanese do not:
    // the same bytes read as Korean or as hanzi are told apart by them.
    const int chars = common + rare;
    const bool blanks = chars > 0 && spaces * 8 >= chars;
    if (c.wide == Wide::Korean ? !blanks : blanks)
        score -= chars / 2.0;
    return score;
}

// At most two bad UTF-8 sequences, or one byte past ASCII in twenty in
// one.
bool mostlyUtf8(const char* data, size_t size)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    size_t high = 0, bad = 0;
    for (size_t i = 0; i < size;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        bool ok = more > 0 && i + more < size + 1;
        for (size_t k = 1; ok && k <= more; ++k)
            ok = i + k < size && (p[i + k] & 0xC0) == 0x80;
        if (ok) {
            high += more + 1;
            i += more + 1;
        } else {
            ++high;
            ++bad;
            ++i;
        }
    }
    return bad <= 2 || bad * 20 <= high;
}

} // namespace

unsigned short thaiWindows(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    switch (byte) {
    case 0x80:
        return 0x20AC;
    case 0x85:
        return 0x2026;
    case 0x91:
        return 0x2018;
    case 0x92:
        return 0x2019;
    case 0x93:
        return 0x201C;
    case 0x94:
        return 0x201D;
    case 0x95:
        return 0x2022;
    case 0x96:
        return 0x2013;
    case 0x97:
        return 0x2014;
    case 0xA0:
        return 0x00A0;
    default:
        break;
    }
    if ((byte >= 0xA1 && byte <= 0xDA) || (byte >= 0xDF && byte <= 0xFB))
        return static_cast<unsigned short>(0x0E01 + (byte - 0xA1));
    return 0xFFFD;
}

QByteArray guess(const char* data, size_t size)
{
    const QByteArray detected = detectedName(data, size);
    // uchardet names UTF-8 for a UTF-8 file with a stray bad sequence, and
    // for short texts in other multi-byte encodings part of whose bytes
    // happen to be UTF-8: taken only when bad sequences are rare.
    if (detected == "UTF-8" && mostlyUtf8(data, size))
        return "UTF-8";
    const QByteArray lines = sample(data, size);
    // An East Asian encoding uchardet names, decoded cleanly, stands.
    if (const char* wide = wideCodecFor(detected)) {
        if (QTextCodec* codec = QTextCodec::codecForName(wide)) {
            QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
            const QString text = codec->toUnicode(lines.constData(), lines.size(), &state);
            // ... when its text is mostly the encoding's common characters
            // (GB18030 decodes nearly any bytes).
            for (const Candidate& c : candidates()) {
                if (std::strcmp(c.name, wide) == 0 && !text.contains(QChar(0xFFFD)) && wideScore(c, lines, text) > 0)
                    return wide;
            }
            if (std::strcmp(wide, "ISO-2022-JP") == 0 && !text.contains(QChar(0xFFFD)))
                return wide;
        }
    }
    const Candidate* best = nullptr;
    double bestScore = 0;
    for (const Candidate& c : candidates()) {
        const QString text = decoded(c, lines);
        double score = c.wide == Wide::None ? letterScore(c, text) : wideScore(c, lines, text);
        for (const char* name : c.detected) {
            if (detected == name)
                score += 0.25; // uchardet's guess, as a hint
        }
        if (!best || score > bestScore) {
            best = &c;
            bestScore = score;
        }
    }
    return best ? QByteArray(best->name) : QByteArray("windows-1252");
}

QByteArray canonicalName(const QByteArray& name)
{
    const QByteArray upper = name.trimmed().toUpper();
    if (upper == "WINDOWS-874" || upper == "CP874")
        return "windows-874";
    if (QTextCodec* codec = QTextCodec::codecForName(name.trimmed()))
        return codec->name();
    // "cp1251" and the like, as users write them.
    if (upper.startsWith("CP") && upper.size() == 6)
        if (QTextCodec* codec = QTextCodec::codecForName("windows-" + upper.mid(2)))
            return codec->name();
    return QByteArray();
}

} // namespace codepage
