# binary-trees: allocating and walking many short-lived binary trees.
import sys

sys.setrecursionlimit(10000)


def bottom_up(depth):
    if depth == 0:
        return []
    return [bottom_up(depth - 1), bottom_up(depth - 1)]


def check(tree):
    if not tree:
        return 1
    return 1 + check(tree[0]) + check(tree[1])


n = int(sys.argv[1]) if len(sys.argv) > 1 else 12
min_depth = 4
max_depth = min_depth + 2 if min_depth + 2 > n else n
stretch = max_depth + 1
print(f"stretch tree of depth {stretch}\t check: {check(bottom_up(stretch))}")
long_lived = bottom_up(max_depth)
for depth in range(min_depth, max_depth + 1, 2):
    iterations = 1 << (max_depth - depth + min_depth)
    total = 0
    for _ in range(iterations):
        total += check(bottom_up(depth))
    print(f"{iterations}\t trees of depth {depth}\t check: {total}")
print(f"long lived tree of depth {max_depth}\t check: {check(long_lived)}")
