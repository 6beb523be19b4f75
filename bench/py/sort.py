# sort: sorting numbers and strings with comparators and without.
import sys
from functools import cmp_to_key

n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
seed = 7
nums = []
for i in range(n):
    seed = (seed * 75 + 74) % 65537
    nums.append(seed)
strs = ["k" + str(x * 7 % 1000) + "x" + str(x % 13) for x in nums]


def cmp(a, b):
    return (a > b) - (a < b)


asc = sorted(nums, key=cmp_to_key(lambda a, b: cmp(a, b)))
desc = sorted(nums, key=cmp_to_key(lambda a, b: cmp(b, a)))
plain = sorted(strs)
folded = sorted(strs, key=cmp_to_key(lambda a, b: cmp(a.lower(), b.lower())))

check = 0
for i in range(len(asc)):
    check = (check + asc[i] * (i % 10) + desc[i] % 7) % 1000003
print(f"numbers: {asc[0]} {asc[-1]} {desc[0]} check {check}")
print(f"strings: {plain[0]} {plain[-1]} {folded[0]} {folded[n // 2]}")
