/*
 * Writes JSON text directly into a byte array, so that members keep the order in which they were
 * added and number tokens can pass through unchanged. The writer's methods start a member with
 * beginMember() and then append the value through the free functions, which also handle nested
 * arrays and objects by recursion. Strings become UTF-8, with escapes where JSON needs them or
 * UTF-8 has no form. Member names are not checked for duplicates.
 */
#include "JsonObjectWriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace {

// The leading byte tells the length and each further byte carries six bits. U+20AC takes three:
// 0xe2, 0x82, 0xac. The caller must not pass a surrogate, which would come out as invalid UTF-8.
void appendUtf8(QByteArray& out, char32_t code) {
    if (code < 0x80) {
        out.append(static_cast<char>(code));
    } else if (code < 0x800) {
        out.append(static_cast<char>(0xc0 | (code >> 6)));
        out.append(static_cast<char>(0x80 | (code & 0x3f)));
    } else if (code < 0x10000) {
        out.append(static_cast<char>(0xe0 | (code >> 12)));
        out.append(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.append(static_cast<char>(0x80 | (code & 0x3f)));
    } else {
        out.append(static_cast<char>(0xf0 | (code >> 18)));
        out.append(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
        out.append(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
        out.append(static_cast<char>(0x80 | (code & 0x3f)));
    }
}

void appendUnicodeEscape(QByteArray& out, char16_t unit) {
    static constexpr char hex[] = "0123456789abcdef";
    out.append("\\u");
    // Goes from the top four bits to the lowest, so there are always four digits: 0x1f gives 001f.
    for (int shift = 12; shift >= 0; shift -= 4)
        out.append(hex[(unit >> shift) & 0xf]);
}

} // namespace

void appendJsonString(QByteArray& out, QStringView text) {
    out.append('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        // In these cases continue moves on to the next character of the loop; only the default
        // case reaches the code below the switch.
        switch (unit) {
        case u'"':
            out.append("\\\"");
            continue;
        case u'\\':
            out.append("\\\\");
            continue;
        case u'\b':
            out.append("\\b");
            continue;
        case u'\f':
            out.append("\\f");
            continue;
        case u'\n':
            out.append("\\n");
            continue;
        case u'\r':
            out.append("\\r");
            continue;
        case u'\t':
            out.append("\\t");
            continue;
        default:
            break;
        }
        if (unit < 0x20) {
            appendUnicodeEscape(out, unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            // The low half has been used with the high one: 0xd83d and 0xde00 together give
            // U+1F600. Without this step it would be written again as a lone half.
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            // UTF-8 has no form for half a pair.
            appendUnicodeEscape(out, unit);
        } else {
            appendUtf8(out, unit);
        }
    }
    out.append('"');
}

QByteArray jsonNumberText(const QJsonValue& number) {
    const auto variant = number.toVariant();
    // Integers are printed from their 64-bit form, since a double cannot hold every integer above
    // 2^53.
    if (variant.typeId() == QMetaType::LongLong)
        return QByteArray::number(variant.toLongLong());
    const double value = number.toDouble();
    // JSON has no way to write infinity or NaN.
    if (!std::isfinite(value))
        return "null";
    // The shortest digits that read back as the same double, so 0.1 stays 0.1 and gains no
    // rounding tail.
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// Calls itself for the elements of arrays and objects, so the stack depth follows the nesting of
// the value. An undefined value is written as null, which keeps the text valid.
void appendJsonValue(QByteArray& out, const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        break;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        out.append(jsonNumberText(value));
        break;
    case QJsonValue::String:
        appendJsonString(out, value.toString());
        break;
    case QJsonValue::Array: {
        out.append('[');
        const auto array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out.append(',');
            appendJsonValue(out, array.at(i));
        }
        out.append(']');
        break;
    }
    case QJsonValue::Object: {
        out.append('{');
        const auto object = value.toObject();
        // QJsonObject iterates in key order, so nested members come out sorted, unlike those added
        // through the writer.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it != object.begin())
                out.append(',');
            appendJsonString(out, it.key());
            out.append(':');
            appendJsonValue(out, it.value());
        }
        out.append('}');
        break;
    }
    }
}

void JsonObjectWriter::beginMember(QStringView name) {
    // More than one byte means that a member already follows the opening brace, so a comma is due.
    if (m_json.size() > 1)
        m_json.append(',');
    appendJsonString(m_json, name);
    m_json.append(':');
}

JsonObjectWriter& JsonObjectWriter::text(QStringView name, QStringView value) {
    beginMember(name);
    appendJsonString(m_json, value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::integer(QStringView name, qint64 value) {
    beginMember(name);
    m_json.append(QByteArray::number(value));
    return *this;
}

JsonObjectWriter& JsonObjectWriter::value(QStringView name, const QJsonValue& value) {
    beginMember(name);
    appendJsonValue(m_json, value);
    return *this;
}

JsonObjectWriter& JsonObjectWriter::number(QStringView name, QByteArrayView token) {
    // The assertion is gone from release builds, where a bad token would be written as it stands
    // and break the JSON. Callers check the token first.
    Q_ASSERT(isJsonNumberToken(token));
    beginMember(name);
    m_json.append(token);
    return *this;
}

// Walks the JSON number grammar with i as the position: optional minus, integer part, optional
// fraction, optional exponent. In "-0.5e+3" these stop at 1, 2, 4 and 7, which is the size, so it
// is accepted.
bool isJsonNumberToken(QByteArrayView token) {
    qsizetype i = 0;
    const auto digit = [&](qsizetype at) {
        return at < token.size() && token[at] >= '0' && token[at] <= '9';
    };
    // Moves i past a run of digits and fails when there is none, which rejects "", "-", "1." and
    // "1e".
    const auto digits = [&] {
        const auto start = i;
        while (digit(i))
            ++i;
        return i > start;
    };
    if (i < token.size() && token[i] == '-')
        ++i;
    // A leading zero stands alone. For "01", i stops at 1, no later part matches, and the final
    // comparison with size 2 fails.
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    // Trailing characters, even a space, make the token invalid.
    return i == token.size();
}
