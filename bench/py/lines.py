# lines: line-by-line work on a text with find and slices, without
# split: fields are cut at their separators. The text is gathered in a
# list and joined once, the language's way to append to a string.
import sys

n = int(sys.argv[1]) if len(sys.argv) > 1 else 200000
parts = []
for i in range(1, n + 1):
    parts.append("name" + str(i) + "," + str(i * 7 % 100) + ",city" + str(i % 13) + "\n")
text = "".join(parts)
lines = total = longest = 0
cities = {}
start = 0
while True:
    e = text.find("\n", start)
    if e < 0:
        break
    line = text[start:e]
    start = e + 1
    c1 = line.find(",")
    c2 = line.find(",", c1 + 1)
    total += int(line[c1 + 1:c2])
    city = line[c2 + 1:]
    cities[city] = cities.get(city, 0) + 1
    if len(line) > longest:
        longest = len(line)
    lines += 1
print(f"lines = {lines}, sum = {total}, cities = {len(cities)}, longest = {longest}")
