-- lines: line-by-line work on a text with find and sub, without
-- splitting: fields are cut at their separators.
local n = tonumber(arg[1]) or 200000
local parts = {}
for i = 1, n do
    parts[i] = "name" .. i .. "," .. (i * 7 % 100) .. ",city" .. (i % 13) .. "\n"
end
local text = table.concat(parts)
local lines, sum, longest = 0, 0, 0
local cities, ncities = {}, 0
local start = 1
while true do
    local e = text:find("\n", start, true)
    if not e then break end
    local line = text:sub(start, e - 1)
    start = e + 1
    local c1 = line:find(",", 1, true)
    local c2 = line:find(",", c1 + 1, true)
    sum = sum + tonumber(line:sub(c1 + 1, c2 - 1))
    local city = line:sub(c2 + 1)
    if not cities[city] then ncities = ncities + 1 end
    cities[city] = (cities[city] or 0) + 1
    if #line > longest then longest = #line end
    lines = lines + 1
end
print(string.format("lines = %d, sum = %d, cities = %d, longest = %d", lines, sum, ncities, longest))
