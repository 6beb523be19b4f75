-- strings: building a long string piece by piece, then scanning it with
-- find and cutting it with sub. Lua strings are immutable, so the pieces
-- are gathered in a table and joined once, the language's way to append.
local n = tonumber(arg[1]) or 200000
local parts = {}
for i = 1, n do
    parts[#parts + 1] = "item" .. (i % 100) .. ";"
end
local s = table.concat(parts)
local count = 0
local pos = s:find("m7;", 1, true)
while pos do
    count = count + 1
    pos = s:find("m7;", pos + 1, true)
end
local total = 0
local start = 1
while true do
    local p = s:find("item", start, true)
    if not p then break end
    local e = s:find(";", p, true)
    total = total + tonumber(s:sub(p + 4, e - 1))
    start = e + 1
end
print(string.format("length = %d, count = %d, total = %d", #s, count, total))
