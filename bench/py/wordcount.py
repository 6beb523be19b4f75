# wordcount: counting the words of a generated text in a dict, then
# ranking them with a two-key comparator.
import sys
from functools import cmp_to_key

n = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
words = ["the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
         "and", "runs", "away", "from", "a", "very", "big", "cat",
         "that", "sleeps", "all", "day"]
seed = 42
parts = []
for i in range(n):
    seed = (seed * 75 + 74) % 65537
    parts.append(words[seed % 20] + str(seed % 37))
text = " ".join(parts)

count = {}
start = 0
length = len(text)
while start < length:
    e = text.find(" ", start)
    if e < 0:
        e = length
    w = text[start:e]
    count[w] = count.get(w, 0) + 1
    start = e + 1


def by_count(a, b):
    if count[a] != count[b]:
        return count[b] - count[a]
    return (a > b) - (a < b)


ranked = sorted(count.keys(), key=cmp_to_key(by_count))
print(f"{len(ranked)} distinct words")
for w in ranked[:5]:
    print(f"{w} {count[w]}")
