/*
 * Checks the two spatial indexes, the R-tree and the quad tree, against a plain scan over the same
 * items. A query fills two lists, entries certain to lie inside the window and entries that may
 * only meet it, and Ask turns them into sets for comparison. The R-tree must get both lists
 * exactly right; the quad tree may put too much in the second, so its answers are filtered by the
 * real bounds first. Both are compared again after deletions and after Store and Load, and both
 * must refuse damaged bytes without changing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "platform/storage/qtree.h"
#include "platform/storage/rtree.h"

namespace {

// Edges count as part of a rectangle, so two boxes that merely touch meet. Top is the larger y
// value, which is why the vertical test is turned round.
bool Meets(const CRect2D& q, const CRect2D& b) {
    return q.left <= b.right && b.left <= q.right && q.bottom <= b.top && b.bottom <= q.top;
}
// A box sharing an edge with q still counts as inside, and a box holds itself.
bool Holds(const CRect2D& q, const CRect2D& b) {
    return q.left <= b.left && b.right <= q.right && q.bottom <= b.bottom && b.top <= q.top;
}

// Arguments to CRect2D run left, top, right, bottom, so y is the lower edge and the size is added
// to the top. Spread lets boxes start outside the 0 to 1000 extent on either side.
CRect2D RandomBox(std::mt19937_64& rng, bool point, double spread) {
    std::uniform_real_distribution<double> u(-spread, 1000 + spread), size(0, 30);
    double x = u(rng), y = u(rng);
    if (point) return CRect2D(x, y, x, y);
    return CRect2D(x, y + size(rng), x + size(rng), y);
}

// Each entry number equals the item's index, which lets the quad tree check look up the bounds of
// an answered entry directly.
std::vector<VrRTreeItem> RandomItems(std::mt19937_64& rng, int n, bool point) {
    std::vector<VrRTreeItem> items(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        items[size_t(i)] = {i, RandomBox(rng, point, 100)};  // some outside the extent
    return items;
}

std::vector<CRect2D> Queries(std::mt19937_64& rng) {
    // Three fixed windows come first: one around everything, the null rectangle, and a single
    // point.
    std::vector<CRect2D> qs{CRect2D(-1e9, 1e9, 1e9, -1e9), CRect2D(), CRect2D(500, 500, 500, 500)};
    for (int i = 0; i < 60; ++i) {
        CRect2D b = RandomBox(rng, false, 200);
        b.InflateRect(double(rng() % 200), double(rng() % 200));
        qs.push_back(b);
    }
    return qs;
}

using Answer = std::pair<std::set<LONG>, std::set<LONG>>;

// The first set of the answer holds the certain entries, the second the possible ones. Sets make
// the order of the lists irrelevant but would hide repeats, so the sizes are compared with those
// of the lists.
template <class Tree>
Answer Ask(const Tree& t, const CRect2D& q) {
    std::vector<LONG> c, m;
    t.Query(q, c, m);
    std::set<LONG> cs(c.begin(), c.end()), ms(m.begin(), m.end());
    EXPECT_EQ(cs.size(), c.size()) << "an entry twice";
    EXPECT_EQ(ms.size(), m.size()) << "an entry twice";
    return {cs, ms};
}

// The R-tree's split is exact: certain are the items inside, maybe those that only meet.
void ExpectRTreeMatchesScan(const CVrRTree& tree, const std::vector<VrRTreeItem>& items,
                            const std::set<LONG>& deleted, const std::vector<CRect2D>& queries) {
    for (const CRect2D& q : queries) {
        std::set<LONG> inside, meets;
        for (const auto& it : items) {
            // Deleted entries stay in items and are skipped here, so one that the tree still
            // answers makes the sets differ.
            if (deleted.count(it.entry) || !Meets(q, it.bounds)) continue;
            (Holds(q, it.bounds) ? inside : meets).insert(it.entry);
        }
        Answer a = Ask(tree, q);
        // Comparing both sets also catches an entry placed in the wrong list, not just a missing
        // one.
        ASSERT_EQ(a.first, inside);
        ASSERT_EQ(a.second, meets);
    }
}

TEST(RTree, QueriesEqualABruteForceScanBeforeAndAfterStoreAndLoad) {
    std::mt19937_64 rng(42);
    // Capacities and item counts are combined so that trees range from empty, through a handful of
    // items, to 3000 items at 2 per node.
    for (int capacity : {2, 5, 10, 37}) {
        for (bool point : {false, true}) {
            for (int n : {0, 1, 7, 3000}) {
                auto items = RandomItems(rng, n, point);
                CVrRTree tree;
                ASSERT_TRUE(tree.Create(items, CRect2D(0, 1000, 1000, 0), capacity, point));
                auto queries = Queries(rng);
                std::set<LONG> deleted;
                ExpectRTreeMatchesScan(tree, items, deleted, queries);
                // With 0 or 1 items n / 3 is 0, so the modulo below does not meet an empty list.
                for (int i = 0; i < n / 3; ++i) {
                    const auto& it = items[rng() % items.size()];
                    // The draw may hit the same item twice: the first Delete must succeed and a
                    // repeat must fail.
                    ASSERT_EQ(bool(tree.Delete(it.bounds, it.entry)), !deleted.count(it.entry));
                    deleted.insert(it.entry);
                }
                ExpectRTreeMatchesScan(tree, items, deleted, queries);
                CVrByteArrayEx bytes;
                ASSERT_TRUE(tree.Store(bytes));
                CVrRTree loaded;
                ASSERT_TRUE(loaded.Load(bytes));
                EXPECT_EQ(loaded.GetCapacity(), capacity);
                EXPECT_EQ(bool(loaded.IsPoint()), point);
                // Counts distinct deletions, since repeated draws took nothing more out.
                EXPECT_EQ(loaded.GetCount(), LONG(n - int(deleted.size())));
                // The extent given to Create comes back, although some items lie outside it.
                EXPECT_EQ(loaded.GetBounds(), CRect2D(0, 1000, 1000, 0));
                ExpectRTreeMatchesScan(loaded, items, deleted, queries);
            }
        }
    }
}

TEST(RTree, EdgeCasesOfBuildingAndDeleting) {
    CVrRTree tree;
    std::vector<LONG> c, m;
    // A tree that was never created must answer with empty lists.
    tree.Query(CRect2D(-1, 1, 1, -1), c, m);
    EXPECT_TRUE(c.empty() && m.empty()) << "never created";

    // A null extent, items far outside it, a point at the origin (whose rectangle is the null one).
    std::vector<VrRTreeItem> items{
        {0, CRect2D()}, {1, CRect2D(1e6, 1e6 + 1, 1e6 + 1, 1e6)}, {-1, CRect2D(0, 1, 1, 0)}};
    ASSERT_TRUE(tree.Create(items, CRect2D(), 5, FALSE));
    // The item with the null rectangle is counted; only entry -1 is dropped.
    EXPECT_EQ(tree.GetCount(), 2) << "negative entries are left out";
    EXPECT_EQ(Ask(tree, CRect2D(1e6 - 1, 2e6, 2e6, 1e6 - 1)).first, (std::set<LONG>{1}));
    // Left 1 exceeds right -1, and such a window finds nothing instead of being turned round.
    EXPECT_EQ(Ask(tree, CRect2D(1, 0, -1, 1)).first.size(), 0u) << "a rectangle that is not normalised";

    // A capacity of 1 is too small and one of 5000 too large; both are refused.
    EXPECT_FALSE(tree.Create(items, CRect2D(), 1, FALSE));
    EXPECT_FALSE(tree.Create(items, CRect2D(), 5000, FALSE));

    // Builds afresh, so that the deletions below start from a known tree of two items.
    ASSERT_TRUE(tree.Create(items, CRect2D(), 5, FALSE));
    // The bounds given lie nowhere near item 1, so the entry number has to be enough to find it.
    EXPECT_TRUE(tree.Delete(CRect2D(50, 60, 60, 50), 1)) << "stale bounds still find the entry";
    // Entry 1 is already gone and entry 9 was never there; both must report failure and leave the
    // count alone.
    EXPECT_FALSE(tree.Delete(CRect2D(), 1));
    EXPECT_FALSE(tree.Delete(CRect2D(), 9));
    EXPECT_EQ(tree.GetCount(), 1);
    tree.Destroy();
    EXPECT_EQ(tree.GetCount(), 0);
    EXPECT_TRUE(Ask(tree, CRect2D(-1e9, 1e9, 1e9, -1e9)).first.empty());
}

// The null rectangle intersects nothing: its item stays in the tree (it can be deleted) but is never a hit,
// not even in windows over the origin or in a node the window holds whole.
TEST(RTree, NullRectangleItemIsNeverAHit) {
    // Items 0 and 2 have the same null rectangle, once by default and once spelled out; items 1
    // and 3 are ordinary boxes that contain the origin, 3 at its corner.
    std::vector<VrRTreeItem> items{
        {0, CRect2D()}, {1, CRect2D(-1, 1, 1, -1)}, {2, CRect2D(0, 0, 0, 0)}, {3, CRect2D(0, 2, 2, 0)}};
    const Answer expected = {{1, 3}, {}};
    // Four items exceed a capacity of 2 but fit within 5, so the rule is tried on a split tree and
    // on one that needs no split.
    for (int capacity : {2, 5}) {
        CVrRTree tree;
        ASSERT_TRUE(tree.Create(items, CRect2D(-1, 2, 2, -1), capacity, FALSE));
        CVrByteArrayEx bytes;
        ASSERT_TRUE(tree.Store(bytes));
        CVrRTree loaded;
        ASSERT_TRUE(loaded.Load(bytes));
        for (const CVrRTree* t : {&tree, &loaded}) {
            EXPECT_EQ(Ask(*t, CRect2D(-10, 10, 10, -10)), expected) << capacity;
            // The window is smaller than both boxes: it meets them but holds neither, so they move
            // to the second list.
            EXPECT_EQ(Ask(*t, CRect2D(-0.5, 0.5, 0.5, -0.5)), (Answer{{}, {1, 3}})) << capacity;
            // As a window the null rectangle is still the point at the origin, which both boxes
            // contain.
            EXPECT_EQ(Ask(*t, CRect2D(0, 0, 0, 0)), (Answer{{}, {1, 3}})) << capacity;
        }
        EXPECT_EQ(tree.GetCount(), 4);
        // Not being a hit does not mean being lost: both null items can be deleted, taking the
        // count from 4 to 2.
        EXPECT_TRUE(tree.Delete(CRect2D(), 0));
        EXPECT_TRUE(tree.Delete(CRect2D(), 2));
        EXPECT_EQ(tree.GetCount(), 2);
        // Removing them must leave the answers as they were.
        EXPECT_EQ(Ask(tree, CRect2D(-10, 10, 10, -10)), expected) << capacity;
    }
}

// Garbage must fail Load and leave the tree as it was.
template <class Tree>
void ExpectGarbageRefused(Tree& tree, const CVrByteArrayEx& good) {
    // Works on a copy of valid stored bytes, so that most of the damage below is slight and cannot
    // be told by a glance at the start.
    std::vector<uint8_t> g(good.bytes().begin(), good.bytes().end());
    // No bytes, too few bytes, one byte short, and the first half.
    std::vector<std::vector<uint8_t>> bad{{},
                                          {1, 2, 3},
                                          std::vector<uint8_t>(g.begin(), g.end() - 1),
                                          std::vector<uint8_t>(g.begin(), g.begin() + long(g.size() / 2))};
    auto extended = g;
    // Puts one extra byte in front of the last four, so that the end of the data looks the same
    // and only the length and what precedes it differ.
    extended.insert(extended.end() - 4, 0);
    bad.push_back(extended);
    // Flips a single bit in every seventh byte; each flip must be noticed, wherever it falls.
    for (size_t i = 0; i < g.size(); i += 7) {
        auto flipped = g;
        flipped[i] ^= 0x20;
        bad.push_back(flipped);
    }
    std::mt19937_64 rng(5);
    // Noise is 0 to 199 bytes long, from a fixed seed.
    for (int i = 0; i < 50; ++i) {
        std::vector<uint8_t> noise(rng() % 200);
        for (auto& b : noise) b = uint8_t(rng());
        bad.push_back(noise);
    }
    for (const auto& b : bad) {
        // The copy is taken before each attempt, and comparing stored forms covers whatever state
        // Store writes, not just the count.
        Tree before = tree;
        EXPECT_FALSE(tree.Load(b.data(), b.size()));
        CVrByteArrayEx x, y;
        tree.Store(x);
        before.Store(y);
        EXPECT_TRUE(x.vector() == y.vector()) << "a failed load changed the tree";
    }
}

TEST(RTree, GarbageFailsLoad) {
    std::mt19937_64 rng(1);
    CVrRTree tree;
    // Twenty items at a capacity of 5 need several nodes, so the damage can fall on more than one.
    ASSERT_TRUE(tree.Create(RandomItems(rng, 20, false), CRect2D(0, 1000, 1000, 0), 5, FALSE));
    CVrByteArrayEx good;
    tree.Store(good);
    ExpectGarbageRefused(tree, good);
}

// ---- quad tree

CVrQTreeManager MakeQTree(int level) {
    CVrQTreeManager q;
    q.Create(level);
    // The extent is set before entries are added, because GetIndex derives keys from it.
    q.SetEntireBounds(CRect2D(0, 1000, 1000, 0));
    return q;
}

TEST(QTree, KeysFollowCellsOfTheExtent) {
    CVrQTreeManager q = MakeQTree(3);
    struct Case {
        CRect2D bounds;
        LONG key;
    };
    // The key is 1 for the whole extent and becomes 4 * key + quarter for each level down, with
    // quarter 0 south-west, 2 north-west and 3 north-east. North-west three times gives 1, 6, 26,
    // 106, which is 64 + 42. The descent stops where no quarter holds the box: one from x 100 to
    // 300 fits the south-west quarter but crosses 250 in the next step, so its key stays 4.
    const Case cases[] = {
        {CRect2D(10, 20, 20, 10), 4 * 4 * 4},              // south-west, three levels down
        {CRect2D(990, 990, 995, 980), 4 * 4 * 4 * 2 - 1},  // north-east corner cell: 127
        {CRect2D(10, 900, 20, 890), 4 * 4 * 4 + 42},       // north-west
        {CRect2D(400, 600, 600, 400), 1},                  // across the middle
        {CRect2D(100, 100, 300, 10), 4},                   // held by the south-west quarter only
        {CRect2D(-5, 10, 5, 0), 1},                        // partly outside
        {CRect2D(2000, 2010, 2010, 2000), 1},              // wholly outside
        {CRect2D(0, 1000, 1000, 0), 1},                    // the extent itself
        {CRect2D(125, 125, 125, 125), 4 * 4 * 4},          // a point on cell edges takes the first cell
    };
    for (const Case& c : cases)
        EXPECT_EQ(q.GetIndex(c.bounds), c.key) << c.bounds.left << "," << c.bounds.top;

    // With no levels to descend the whole extent is the single cell.
    EXPECT_EQ(MakeQTree(0).GetIndex(CRect2D(10, 20, 20, 10)), 1);
    CVrQTreeManager noExtent;
    noExtent.Create(5);
    // Without an extent there are no cells to choose from, so the key is 1 as well.
    EXPECT_EQ(noExtent.GetIndex(CRect2D(10, 20, 20, 10)), 1);
    // A level that is too high is lowered to the maximum instead of being refused.
    EXPECT_EQ(MakeQTree(99).GetLevel(), CVrQTreeManager::kMaxLevel);
    CVrQTreeManager deep = MakeQTree(99);
    // The box lies in the first cell at each step, so its key is 4 to the power of 15, or 2^30,
    // the smallest one on that level.
    LONG key = deep.GetIndex(CRect2D(1e-9, 2e-9, 2e-9, 1e-9));
    EXPECT_GE(key, LONG(1) << 30) << "level 15 keys use 31 bits";
    ASSERT_TRUE(deep.Add(key, 7)) << "the deepest cells take entries";
    CVrByteArrayEx deepBytes;
    ASSERT_TRUE(deep.Store(deepBytes));
    CVrQTreeManager deepLoaded;
    ASSERT_TRUE(deepLoaded.Load(deepBytes));
    Answer deepAnswer = Ask(deepLoaded, CRect2D(0, 1e-8, 1e-8, 0));
    // Either list will do, but the entry must be in exactly one of them.
    EXPECT_EQ(deepAnswer.first.count(7) + deepAnswer.second.count(7), 1u);

    // Keys begin at 1, so 0 names no cell.
    EXPECT_FALSE(q.Add(0, 1));
    // 256 is the first key of level 4, while q has three levels.
    EXPECT_FALSE(q.Add(4 * 4 * 4 * 4, 1)) << "deeper than the level";
    EXPECT_FALSE(q.Add(1, -1));
}

// The quad tree's second list may hold entries that do not meet the window, so they are filtered
// by their bounds before comparing. The first list gets no such leeway: each entry in it must
// really lie inside.
void ExpectQTreeFindsEverything(const CVrQTreeManager& q, const std::vector<VrRTreeItem>& items,
                                const std::vector<CRect2D>& queries) {
    for (const CRect2D& r : queries) {
        Answer a = Ask(q, r);
        std::set<LONG> found;
        for (LONG e : a.first) {
            ASSERT_TRUE(Holds(r, items[size_t(e)].bounds)) << "certain but not inside";
            // Kept in one set with the filtered entries, since how they are divided between the
            // lists is left to the tree.
            found.insert(e);
        }
        for (LONG e : a.second)
            if (Meets(r, items[size_t(e)].bounds)) found.insert(e);
        std::set<LONG> expect;
        for (const auto& it : items)
            if (it.entry >= 0 && Meets(r, it.bounds)) expect.insert(it.entry);
        // Deleted items keep their bounds but have entry -1, so a stale entry the tree still
        // answers lands in found and not in expect.
        ASSERT_EQ(found, expect);
    }
}

TEST(QTree, QueriesFindWhatABruteForceScanFindsBeforeAndAfterStoreAndLoad) {
    std::mt19937_64 rng(7);
    // Level 0 puts all entries in one cell, and level 9 is used with points, which fit the
    // smallest cells.
    for (int level : {0, 3, 5, 9}) {
        CVrQTreeManager q = MakeQTree(level);
        auto items = RandomItems(rng, 2000, level == 9);
        for (const auto& it : items) ASSERT_TRUE(q.Add(q.GetIndex(it.bounds), it.entry));
        EXPECT_EQ(q.GetKeyNum(), 2000);
        // Adds entry 0 under the same key again; the count must stay at 2000.
        ASSERT_TRUE(q.Add(q.GetIndex(items[0].bounds), 0));
        EXPECT_EQ(q.GetKeyNum(), 2000) << "a pair added twice counts once";
        for (size_t i = 0; i < items.size(); i += 3) {
            ASSERT_TRUE(q.Delete(q.GetIndex(items[i].bounds), items[i].entry));
            // Marks the item as deleted for the scan; its bounds stay for looking up answered
            // entries.
            items[i].entry = -1;
        }
        auto queries = Queries(rng);
        ExpectQTreeFindsEverything(q, items, queries);
        CVrByteArrayEx bytes;
        ASSERT_TRUE(q.Store(bytes));
        CVrQTreeManager loaded;
        ASSERT_TRUE(loaded.Load(bytes));
        EXPECT_EQ(loaded.GetLevel(), q.GetLevel());
        EXPECT_EQ(loaded.GetKeyNum(), q.GetKeyNum());
        // Equal keys for all the boxes show that level and extent both survived the round trip.
        for (const auto& it : items) ASSERT_EQ(loaded.GetIndex(it.bounds), q.GetIndex(it.bounds));
        ExpectQTreeFindsEverything(loaded, items, queries);
        // Item 1 was not among the deleted, which are 0, 3, 6 and so on, so its pair is already in
        // the loaded tree.
        ASSERT_TRUE(loaded.Add(loaded.GetIndex(items[1].bounds), items[1].entry));
        EXPECT_EQ(loaded.GetKeyNum(), q.GetKeyNum()) << "a loaded pair added again counts once";
    }
}

TEST(QTree, DeleteCopyAndMovedExtent) {
    CVrQTreeManager q = MakeQTree(4);
    CRect2D b(10, 20, 20, 10);
    ASSERT_TRUE(q.Add(q.GetIndex(b), 5));
    // The cell is right but entry 6 is not in it or elsewhere.
    EXPECT_FALSE(q.Delete(q.GetIndex(b), 6));
    // Key 1 is not the cell the entry was added under, so Delete has to look beyond the key it is
    // given.
    EXPECT_TRUE(q.Delete(1, 5)) << "found in another cell";
    EXPECT_TRUE(q.IsEmpty());

    ASSERT_TRUE(q.Add(q.GetIndex(b), 5));
    CVrQTreeManager copy(q), assigned;
    assigned = q;
    // Emptying the source must not touch the copies, which hold entries of their own.
    q.Delete();
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_EQ(q.GetLevel(), 4) << "emptying keeps level and extent";
    EXPECT_EQ(copy.GetKeyNum(), 1);
    EXPECT_EQ(assigned.GetKeyNum(), 1);

    // With a new extent the old cells mean other places: held entries must still be found.
    copy.SetEntireBounds(CRect2D(5000, 6000, 6000, 5000));
    // Changing the extent keeps the entries, though the old cells no longer match their places.
    EXPECT_EQ(copy.GetKeyNum(), 1);
    // Asks at the entry's original place, far outside the new extent; either list may name it.
    Answer a = Ask(copy, CRect2D(0, 30, 30, 0));
    EXPECT_TRUE(a.first.count(5) || a.second.count(5));
}

TEST(QTree, GarbageFailsLoad) {
    std::mt19937_64 rng(3);
    CVrQTreeManager q = MakeQTree(5);
    // Thirty entries over five levels give the stored form a spread of cells for the damage to
    // hit.
    for (const auto& it : RandomItems(rng, 30, false)) q.Add(q.GetIndex(it.bounds), it.entry);
    CVrByteArrayEx good;
    q.Store(good);
    ExpectGarbageRefused(q, good);
}

}  // namespace
