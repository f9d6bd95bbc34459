/*
 * Files each rectangle in one node of a tree of nested squares. The tree starts as a single leaf
 * the size of its first item, and the leaf's box grows with what is added. The tenth item snaps
 * the box to an aligned square with a power-of-two side and hands the items down to quadrants; an
 * item outside a split node puts a larger square above that node. Query visits the squares that
 * meet a box, while FindCandidates follows one path down and narrows the region its answer holds
 * for. A callback must not add to the tree, and an Add makes an earlier region stale.
 */
#pragma once
// A region quadtree over cell rectangles. Merged cells, hyperlinks and
// conditional-format ranges ask it which of their rectangles touch a cell or a
// box, so a lookup costs the depth of the tree, not the number of rectangles.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/DevuRerObject.h"
#include "engine/foundation/EngineMessages.h"
#include "engine/model/RangeValuesList.h"

namespace sorvelin::engine {

// A node is either a leaf that uses its bucket, or a split node with an empty bucket and up to
// four children, null where no item has landed. The bounds are inclusive and enclose each item at
// or below the node.
template <class T> class TQuadTreeNode : public TDevuRerObject {
public:
    static constexpr std::int32_t BucketSize = 10;

    std::int32_t Top = 0;
    std::int32_t Left = 0;
    std::int32_t Bottom = 0;
    std::int32_t Right = 0;
    // Null until the first item comes. Holds items that cross a middle line, and also the item
    // that made Grow create this node, which may lie wholly inside one quadrant.
    std::unique_ptr<std::vector<T*>> Straddlers;
    std::array<T*, BucketSize> Bucket{};
    std::int32_t BucketCount = 0;
    bool IsLeaf = true;
    std::unique_ptr<TQuadTreeNode> TopLeft;
    std::unique_ptr<TQuadTreeNode> TopRight;
    std::unique_ptr<TQuadTreeNode> BottomLeft;
    std::unique_ptr<TQuadTreeNode> BottomRight;

    TQuadTreeNode(std::int32_t top, std::int32_t left, std::int32_t bottom, std::int32_t right)
        : Top(top), Left(left), Bottom(bottom), Right(right) {}

    bool Contains(const T& item) const {
        return Top <= item.FirstRow && item.LastRow <= Bottom && Left <= item.FirstCol && item.LastCol <= Right;
    }
    bool IntersectsBox(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2) const {
        return Top <= row2 && row1 <= Bottom && Left <= col2 && col1 <= Right;
    }
    // Last row of the upper half: rows 8 to 15 give (8 + 15 + 1) / 2 - 1 = 11, so the halves are 8
    // to 11 and 12 to 15.
    std::int32_t MidRow() const { return (Top + Bottom + 1) / 2 - 1; }
    std::int32_t MidCol() const { return (Left + Right + 1) / 2 - 1; }
    void AddStraddler(T* item) {
        if (!Straddlers) {
            Straddlers = std::make_unique<std::vector<T*>>();
            Straddlers->reserve(4);
        }
        Straddlers->push_back(item);
    }
};

// An item's place is chosen from the coordinates it has when added, so they must not change while
// it is in the tree.
template <class T> class TQuadTree : public TDevuRerObject {
public:
    using TNode = TQuadTreeNode<T>;

    explicit TQuadTree(bool ownsItems) : FOwnsItems(ownsItems) {}

    bool OwnsItems() const { return FOwnsItems; }
    const TNode* Root() const { return FRoot.get(); }

    // The tree keeps a pointer; the caller keeps the item alive.
    void Add(T* item) {
        if (!FRoot) {
            FRoot = std::make_unique<TNode>(item->FirstRow, item->FirstCol, item->LastRow, item->LastCol);
            FRoot->Bucket[0] = item;
            FRoot->BucketCount = 1;
            return;
        }
        // NodeAdd may return a new, larger node with the old root below it, so the root is moved
        // out and assigned back.
        FRoot = NodeAdd(std::move(FRoot), item);
    }
    // For a tree that owns its items.
    void Add(std::unique_ptr<T> item) {
        // The item must not be null, as its bounds are read at once. The raw pointer stays valid
        // when FOwned grows, because the growth moves the unique_ptr and not the item.
        T* p = item.get();
        FOwned.push_back(std::move(item));
        Add(p);
    }

    void Clear() {
        FRoot.reset();
        FOwned.clear();
    }

    // Each stored item that intersects the box (lies wholly inside it when containedOnly).
    template <class F>
    void Query(std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2, bool containedOnly,
               F&& callback) const {
        if (FRoot) Visit(*FRoot, row1, col1, row2, col2, containedOnly, callback);
    }

    // Candidates for every cell of the returned region (the list may hold
    // more); false when the cell lies outside the tree.
    bool FindCandidates(std::int32_t row, std::int32_t col, std::vector<T*>& candidates, TExcelRange& region) const {
        candidates.clear();
        if (!FRoot || !FRoot->IntersectsBox(row, col, row, col)) return false;
        const TNode* node = FRoot.get();
        region = TExcelRange(node->Top, node->Left, node->Bottom, node->Right);
        // An item covering the cell can sit at any level of the path, so straddlers are gathered
        // on the way down. A null child ends the walk: the region is then that empty quadrant and
        // the straddlers found so far are the answer.
        while (node) {
            if (node->Straddlers)
                candidates.insert(candidates.end(), node->Straddlers->begin(), node->Straddlers->end());
            if (node->IsLeaf) {
                candidates.insert(candidates.end(), node->Bucket.begin(), node->Bucket.begin() + node->BucketCount);
                break;
            }
            const std::int32_t midRow = node->MidRow();
            const std::int32_t midCol = node->MidCol();
            const bool upper = row <= midRow;
            const bool left = col <= midCol;
            if (upper)
                region.LastRow = midRow;
            else
                region.FirstRow = midRow + 1;
            if (left)
                region.LastCol = midCol;
            else
                region.FirstCol = midCol + 1;
            node = upper ? (left ? node->TopLeft.get() : node->TopRight.get())
                         : (left ? node->BottomLeft.get() : node->BottomRight.get());
        }
        return true;
    }

private:
    // Widens the box to the smallest square whose side is a power of two and whose top and left
    // are multiples of that side. Rows 3 to 4 in column 0 start with s = 2, but the square at row
    // 2 ends at 3; s = 4 also ends at 3, and s = 8 gives 0 to 7 both ways.
    static void Align(TNode& node) {
        std::int64_t s = 1;
        const std::int64_t extent = std::max<std::int64_t>(node.Bottom - node.Top, node.Right - node.Left) + 1;
        while (s < extent)
            s *= 2;
        std::int64_t right, bottom;
        for (;;) {
            right = (node.Left / s) * s + s - 1;
            bottom = (node.Top / s) * s + s - 1;
            if (bottom >= node.Bottom && right >= node.Right) break;
            s *= 2;
        }
        node.Right = static_cast<std::int32_t>(right);
        node.Bottom = static_cast<std::int32_t>(bottom);
        node.Left = static_cast<std::int32_t>(right + 1 - s);
        node.Top = static_cast<std::int32_t>(bottom + 1 - s);
    }

    static std::unique_ptr<TNode> NodeAdd(std::unique_ptr<TNode> node, T* item) {
        if (node->IsLeaf) {
            node->Bucket[static_cast<std::size_t>(node->BucketCount++)] = item;
            node->Top = std::min(node->Top, item->FirstRow);
            node->Left = std::min(node->Left, item->FirstCol);
            node->Bottom = std::max(node->Bottom, item->LastRow);
            node->Right = std::max(node->Right, item->LastCol);
            // The full bucket is handed down. If the ten items land in one quadrant, that child
            // splits in turn, until a single-cell node takes them as straddlers.
            if (node->BucketCount == TNode::BucketSize) {
                Align(*node);
                node->IsLeaf = false;
                const std::int32_t n = node->BucketCount;
                node->BucketCount = 0;
                for (std::int32_t i = 0; i < n; ++i)
                    PlaceInQuadrant(*node, node->Bucket[static_cast<std::size_t>(i)]);
                node->Bucket.fill(nullptr);
            }
            return node;
        }
        if (node->Contains(*item)) {
            PlaceInQuadrant(*node, item);
            return node;
        }
        return Grow(std::move(node), item);
    }

    static void PutInto(std::unique_ptr<TNode>& child, T* item, std::int32_t top, std::int32_t left,
                        std::int32_t bottom, std::int32_t right) {
        if (!child) {
            child = std::make_unique<TNode>(top, left, bottom, right);
            child->Bucket[0] = item;
            child->BucketCount = 1;
        } else if (child->Contains(*item)) {
            child = NodeAdd(std::move(child), item);
        } else {
            // A child that Grow moved here can be smaller than its quadrant, so an item of the
            // quadrant may still fall outside it.
            child = Grow(std::move(child), item);
        }
    }

    static void PlaceInQuadrant(TNode& node, T* item) {
        // A one-cell square has no halves, so whatever reaches it stays here; this also ends the
        // splitting when many items share one cell.
        if (node.Top >= node.Bottom || node.Left >= node.Right) {
            node.AddStraddler(item);
            return;
        }
        const std::int32_t midRow = node.MidRow();
        const std::int32_t midCol = node.MidCol();
        if (item->LastCol <= midCol) {
            if (item->LastRow <= midRow)
                PutInto(node.TopLeft, item, node.Top, node.Left, midRow, midCol);
            else if (item->FirstRow > midRow)
                PutInto(node.BottomLeft, item, midRow + 1, node.Left, node.Bottom, midCol);
            else
                node.AddStraddler(item);
        } else if (item->FirstCol > midCol) {
            if (item->LastRow <= midRow)
                PutInto(node.TopRight, item, node.Top, midCol + 1, midRow, node.Right);
            else if (item->FirstRow > midRow)
                PutInto(node.BottomRight, item, midRow + 1, midCol + 1, node.Bottom, node.Right);
            else
                node.AddStraddler(item);
        } else {
            node.AddStraddler(item);
        }
    }

    // Puts a larger aligned square above a split node that does not contain the item. The old node
    // is itself an aligned square, and of two such squares the smaller lies in one quadrant of the
    // larger, so one of the four cases fits. The item stays at the new node even when a quadrant
    // could hold it.
    static std::unique_ptr<TNode> Grow(std::unique_ptr<TNode> old, T* item) {
        auto node = std::make_unique<TNode>(std::min(item->FirstRow, old->Top), std::min(item->FirstCol, old->Left),
                                            std::max(item->LastRow, old->Bottom), std::max(item->LastCol, old->Right));
        Align(*node);
        node->IsLeaf = false;
        node->AddStraddler(item);
        const std::int32_t midRow = node->MidRow();
        const std::int32_t midCol = node->MidCol();
        if (old->Right <= midCol && old->Bottom <= midRow)
            node->TopLeft = std::move(old);
        else if (old->Right <= midCol && old->Top > midRow)
            node->BottomLeft = std::move(old);
        else if (old->Left > midCol && old->Bottom <= midRow)
            node->TopRight = std::move(old);
        else if (old->Left > midCol && old->Top > midRow)
            node->BottomRight = std::move(old);
        else
            Raise(TEngineError::AdapterInternalError);
        return node;
    }

    template <class F>
    static void Visit(const TNode& node, std::int32_t row1, std::int32_t col1, std::int32_t row2, std::int32_t col2,
                      bool containedOnly, F& callback) {
        // No item reaches outside its node's box, so a box that misses the node rules out the
        // whole subtree.
        if (!node.IntersectsBox(row1, col1, row2, col2)) return;
        if (node.Straddlers)
            for (T* item : *node.Straddlers)
                if (item->Matches(row1, col1, row2, col2, containedOnly)) callback(item);
        if (node.IsLeaf) {
            for (std::int32_t i = 0; i < node.BucketCount; ++i) {
                T* item = node.Bucket[static_cast<std::size_t>(i)];
                if (item->Matches(row1, col1, row2, col2, containedOnly)) callback(item);
            }
            return;
        }
        for (const auto* child :
             {node.TopLeft.get(), node.TopRight.get(), node.BottomLeft.get(), node.BottomRight.get()})
            if (child) Visit(*child, row1, col1, row2, col2, containedOnly, callback);
    }

    // Just what OwnsItems reports; what is really owned depends on which Add was called.
    bool FOwnsItems;
    std::unique_ptr<TNode> FRoot;
    std::vector<std::unique_ptr<T>> FOwned;
};

} // namespace sorvelin::engine
