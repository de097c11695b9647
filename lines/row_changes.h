// The changing elements of a coded row, listed while the row is decoded, so
// that the next row finds b1 and b2 by stepping an index instead of
// scanning the bitmap for them. A change is a pixel below width whose colour
// differs from the pixel before it; the row starts after an imaginary pixel
// of colour 1, so change i turns the row to colour 0 when i is even and to
// colour 1 when it is odd. A row with more changes than the list holds is
// marked incomplete, and the row coded against it scans the bitmap.
#ifndef ZORB_LINES_ROW_CHANGES_H
#define ZORB_LINES_ROW_CHANGES_H

#include <cstdint>
#include <cstring>

namespace zorb {

// Enough for every page of text or line art (the densest rows of the
// benchmark pages have under 700 changes); two lists live on the stack of a
// decode.
inline constexpr uint32_t ROW_CHANGES_CAPACITY = 1024;
// Changes are copied between lists in groups of this many, enough for most
// chains of V0 modes in one group: a list has room for the entries a last
// group reads or writes past its end.
inline constexpr uint32_t ROW_CHANGES_GROUP = 16;
// Entries of width after a list's last change.
inline constexpr uint32_t ROW_CHANGES_ENDS = 4;

struct RowChanges {
    uint32_t count;    // changes listed
    uint32_t complete; // 0: the row had more changes than fit; at[] is not its list
    // at[0 .. count - 1], increasing; at[count .. count + 3] are width, so
    // that b1 and b2 past the last change come out as width, and so that
    // any four entries from one at or below count rise to width.
    uint32_t at[ROW_CHANGES_CAPACITY + 2 + ROW_CHANGES_GROUP];
};
static_assert(ROW_CHANGES_ENDS <= 2 + ROW_CHANGES_GROUP, "a full list has room for its ends");

// The list of a row of colour 1 only, as the reference line is before the
// first coded row.
inline void listNoChanges(RowChanges &changes, uint32_t width) {
    changes.count = 0;
    changes.complete = 1;
    for (uint32_t i = 0; i < ROW_CHANGES_ENDS; ++i)
        changes.at[i] = width;
}

// Lists a row's changes as the row is decoded, from the pixels where the
// colour being coded flips, which come left to right: two flips at one
// pixel cancel (an empty run between them), and flips at or past width,
// which come last, are dropped when the row ends. A mode flips the colour
// at most twice; room() before each mode keeps the list inside its array,
// giving the row up as incomplete once it has no room left.
struct ChangeRecorder {
    static constexpr uint32_t NONE = ~uint32_t{0};
    RowChanges &changes;
    uint32_t count = 0;
    uint32_t last = NONE; // at[count - 1], NONE when the list is empty
    bool overflowed = false;

    explicit ChangeRecorder(RowChanges &list) : changes(list) {}

    // Room for n more flips; false (and the list given up) when there is none.
    bool room(uint32_t n) {
        if (__builtin_expect(count + n <= ROW_CHANGES_CAPACITY, 1))
            return true;
        overflowed = true;
        count = 0;
        last = NONE;
        return false;
    }

    // Flips at n >= 1 pixels that lie after the last flip, in increasing
    // order: none of them can cancel. p points into another list, at or
    // below its count, so that whole groups can be copied: runs are short,
    // and a call to copy a few entries costs more than the entries. The
    // first group is copied whatever n is, so that a chain within it takes
    // no loop whose end the data decides.
    void flipAll(const uint32_t *p, uint32_t n) {
        constexpr size_t groupBytes = ROW_CHANGES_GROUP * sizeof *p;
        std::memcpy(changes.at + count, p, groupBytes);
        for (uint32_t i = ROW_CHANGES_GROUP; i < n; i += ROW_CHANGES_GROUP)
            std::memcpy(changes.at + count + i, p + i, groupBytes);
        count += n;
        last = p[n - 1];
    }

    void flip(uint32_t p) {
        if (__builtin_expect(p == last, 0)) {
            --count;
            last = count != 0 ? changes.at[count - 1] : NONE;
            return;
        }
        changes.at[count++] = p;
        last = p;
    }

    void finish(uint32_t width) {
        while (count != 0 && changes.at[count - 1] >= width)
            --count;
        if (overflowed)
            count = 0;
        changes.count = count;
        changes.complete = overflowed ? 0 : 1;
        for (uint32_t i = 0; i < ROW_CHANGES_ENDS; ++i)
            changes.at[count + i] = width;
    }
};

// The index of b1 in a complete list: the first change after a0 (a0 below
// width) that turns the row away from colour. first is an index at or below
// count with no change above a0 before it; it is moved past every change at
// or below a0, and stops at count at the latest, where at[] holds width.
inline uint32_t b1Index(const RowChanges &changes, uint32_t &first, uint32_t a0, int32_t colour) {
    // Most steps are none, one or two, as unforeseeable as the row. The
    // entries from first on rise to width, so those at or below a0 among
    // the next four are the first of them: counted, with four loads that
    // wait for nothing but first, instead of stepped over one by one.
    const uint32_t *next = changes.at + first;
    const uint32_t passed = (next[0] <= a0 ? 1u : 0u) + (next[1] <= a0 ? 1u : 0u) +
                            (next[2] <= a0 ? 1u : 0u) + (next[3] <= a0 ? 1u : 0u);
    first += passed;
    if (__builtin_expect(passed == 4, 0)) {
        while (changes.at[first] <= a0)
            ++first;
    }
    // Even changes turn to colour 0, odd ones to colour 1.
    return first + ((first ^ static_cast<uint32_t>(colour ^ 1)) & 1);
}

// The index of b1 after a vertical mode coded against b1 = at[b1Entry]
// (found by b1Index or by this step) has landed at a0, below width, and
// flipped the colour: b1 is then the first change after a0 of the other
// parity. A VL mode may land before the change below b1, which is then b1;
// every change before that one lies at or below a0. Otherwise b1 is the
// change after b1, unless a VR mode passed it, which is rare: then two
// changes on at a time, keeping the parity. Past the last change b1 is
// width, at count or count + 1, and stays there: from count + 1 the entry
// below, at count, lies above a0.
inline uint32_t b1IndexAfterVertical(const RowChanges &changes, uint32_t b1Entry, uint32_t a0) {
    if (__builtin_expect(b1Entry != 0 && changes.at[b1Entry - 1] > a0, 0))
        return b1Entry - 1;
    uint32_t index = b1Entry + 1;
    while (__builtin_expect(changes.at[index] <= a0, 0))
        index += 2;
    return index;
}

// A chain of up to `count` V0 modes from a0 = at[index] (b1 before the first
// of them): each lands on the next change, or at width, which ends the row.
// Returns the index in at[] of the last landing (count when it is width)
// and sets taken to the number of modes used (1 .. count).
inline uint32_t followListedChanges(const RowChanges &changes, uint32_t index, uint32_t count,
                                    uint32_t &taken) {
    const uint32_t after = changes.count - 1 - index; // changes past a0
    if (count <= after) {
        taken = count;
        return index + count;
    }
    taken = after + 1;
    return changes.count;
}

} // namespace zorb

#endif
