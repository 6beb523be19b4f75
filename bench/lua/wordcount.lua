-- wordcount: counting the words of a generated text in a table, then
-- ranking them with a two-key comparator.
local n = tonumber(arg[1]) or 200000
local words = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
               "and", "runs", "away", "from", "a", "very", "big", "cat",
               "that", "sleeps", "all", "day"}
local seed = 42
local parts = {}
for i = 1, n do
    seed = (seed * 75 + 74) % 65537
    parts[i] = words[seed % 20 + 1] .. (seed % 37)
end
local text = table.concat(parts, " ")

local count = {}
local start = 1
local len = #text
while start <= len do
    local e = text:find(" ", start, true) or len + 1
    local w = text:sub(start, e - 1)
    count[w] = (count[w] or 0) + 1
    start = e + 1
end
local ranked = {}
for w in pairs(count) do ranked[#ranked + 1] = w end
table.sort(ranked, function(a, b)
    if count[a] ~= count[b] then return count[a] > count[b] end
    return a < b
end)
print(string.format("%d distinct words", #ranked))
for i = 1, 5 do
    print(string.format("%s %d", ranked[i], count[ranked[i]]))
end
