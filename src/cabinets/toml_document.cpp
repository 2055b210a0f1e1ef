/*
 * Builds tagged values, checks and encodes UTF-8, and looks up table keys through a balanced tree
 * kept beside the insertion-ordered entries. Entry n and index node n describe the same key and
 * sit in slot n - 1 of their vectors, so 0 is free to mean "no node". An insert searches first,
 * appends to both vectors, then links the new number in from the root and rebalances on the way
 * back up. Rebalancing changes only links and heights, so entry numbers and written order stay as
 * they were.
 */
#include "cabinets/toml_document.h"

#include <algorithm>
#include <cstring>

namespace velomamp::toml {

bool Decimal::isValid() const {
    if (places < 1 || places > 9) return false;
    if (mantissa < -maxMantissa || mantissa > maxMantissa) return false;
    // An integer mantissa cannot hold the sign of -0.0, so the flag carries it and is valid only
    // beside a zero mantissa.
    return negativeZero == 0 || mantissa == 0;
}

Value Value::ofString(std::string s) {
    Value v;
    v.kind = Kind::string;
    v.text = std::move(s);
    return v;
}

Value Value::ofInteger(int64_t i) {
    Value v;
    v.kind = Kind::integer;
    v.integer = i;
    return v;
}

Value Value::ofDecimal(Decimal d) {
    Value v;
    v.kind = Kind::decimal;
    v.decimal = d;
    return v;
}

Value Value::ofBoolean(bool b) {
    Value v;
    v.kind = Kind::boolean;
    v.boolean = b;
    return v;
}

Value Value::ofTable(Table t) {
    Value v;
    v.kind = Kind::table;
    v.table = std::move(t);
    return v;
}

int compareKeys(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    if (n > 0) {
        // memcmp compares bytes as unsigned, so non-ASCII keys sort after ASCII ones whatever the
        // signedness of char. The index depends on this order staying fixed.
        const int c = std::memcmp(a.data(), b.data(), n);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Requires at < bytes.size(), because the lead byte is read before any length check.
size_t utf8SequenceLength(std::string_view bytes, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t cp = 0;
    // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07u;
    } else {
        return 0;
    }
    if (bytes.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(at + i);
        if (c < 0x80 || c > 0xBF) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    // The lead byte alone does not rule out overlong forms: E0 80 80 decodes to 0, below 0x800,
    // and is refused here.
    if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return length;
}

bool isValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = utf8SequenceLength(bytes, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Picks the shortest form; 0xE9 becomes C3 A9, from 0xC0 | 3 and 0x80 | 0x29.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

Entry& Table::entry(uint64_t number) {
    return entries[number - 1];
}
const Entry& Table::entry(uint64_t number) const {
    return entries[number - 1];
}

uint64_t Table::findEntry(std::string_view key) const {
    uint64_t node = root;
    while (node != 0) {
        const int c = compareKeys(key, entries[node - 1].key);
        if (c == 0) return node;
        node = c < 0 ? index[node - 1].left : index[node - 1].right;
    }
    return 0;
}

const Value* Table::find(std::string_view key) const {
    const uint64_t n = findEntry(key);
    return n == 0 ? nullptr : &entries[n - 1].value;
}

// The pointer refers into the entries vector, so a later insert into this table may invalidate it.
Value* Table::find(std::string_view key) {
    const uint64_t n = findEntry(key);
    return n == 0 ? nullptr : &entries[n - 1].value;
}

Table::Inserted Table::insert(std::string key, Value value, Position keyPosition) {
    if (const uint64_t existing = findEntry(key); existing != 0) return {existing, false};
    entries.push_back(Entry{std::move(key), std::move(value), keyPosition});
    // The node must exist before indexInsert runs, since linking and the height updates address it
    // by the new entry's number.
    index.push_back(IndexNode{});
    const uint64_t number = entries.size();
    root = indexInsert(root, number);
    return {number, true};
}

void Table::updateHeight(uint64_t node) {
    IndexNode& n = index[node - 1];
    n.height = 1 + std::max(heightOf(n.left), heightOf(n.right));
}

uint64_t Table::rotateLeft(uint64_t node) {
    const uint64_t pivot = index[node - 1].right;
    index[node - 1].right = index[pivot - 1].left;
    index[pivot - 1].left = node;
    // The old root is now the pivot's child, so its height has to be settled before the pivot's.
    updateHeight(node);
    updateHeight(pivot);
    return pivot;
}

uint64_t Table::rotateRight(uint64_t node) {
    const uint64_t pivot = index[node - 1].left;
    index[node - 1].left = index[pivot - 1].right;
    index[pivot - 1].right = node;
    updateHeight(node);
    updateHeight(pivot);
    return pivot;
}

uint64_t Table::indexInsert(uint64_t subtree, uint64_t newEntry) {
    if (subtree == 0) return newEntry;
    // The recursion is as deep as the tree is high: logarithmic in the entries.
    if (compareKeys(entries[newEntry - 1].key, entries[subtree - 1].key) < 0)
        index[subtree - 1].left = indexInsert(index[subtree - 1].left, newEntry);
    else
        index[subtree - 1].right = indexInsert(index[subtree - 1].right, newEntry);
    updateHeight(subtree);

    // Taken after the recursion; the index does not grow during linking, so these references hold
    // through the rotations.
    IndexNode& n = index[subtree - 1];
    const int32_t balance = heightOf(n.left) - heightOf(n.right);
    if (balance > 1) {
        const IndexNode& l = index[n.left - 1];
        if (heightOf(l.right) > heightOf(l.left)) n.left = rotateLeft(n.left);
        return rotateRight(subtree);
    }
    if (balance < -1) {
        const IndexNode& r = index[n.right - 1];
        // An inner-heavy child is turned first, or one rotation would only move the imbalance.
        // Inserting a, c, b gives a balance of -2 at a; turning c right and then a left leaves b
        // on top.
        if (heightOf(r.left) > heightOf(r.right)) n.right = rotateRight(n.right);
        return rotateLeft(subtree);
    }
    return subtree;
}

}  // namespace velomamp::toml
