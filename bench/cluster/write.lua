-- wrk script of bench/cluster/run: one write a request (the named statement
-- benchClusterWrite through /authdata/ExecDataByConfig), each with a key of its
-- own. Counts the acknowledged and the failed requests; with BENCH_ACK_LOG set,
-- each thread also writes the time (ms, wall clock) of every acknowledgement to
-- BENCH_ACK_LOG.<thread>, for the longest gap of the fault run.
local ffi = require("ffi")
ffi.cdef [[
typedef struct { long tv_sec; long tv_nsec; } bench_timespec;
int clock_gettime(int clock, bench_timespec* ts);
]]
local now = ffi.new("bench_timespec")
local function millis()
  ffi.C.clock_gettime(0, now)
  return tonumber(now.tv_sec) * 1000 + math.floor(tonumber(now.tv_nsec) / 1e6)
end

local threads = {}
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("id", counter)
  table.insert(threads, thread)
end

local token = os.getenv("BENCH_TOKEN") or ""
local run = os.getenv("BENCH_RUN") or "run"
local log
acked, failed, n = 0, 0, 0
function init(args)
  local path = os.getenv("BENCH_ACK_LOG")
  if path and path ~= "" then log = io.open(path .. "." .. id, "w") end
end

function request()
  n = n + 1
  local body = '{"data":[{"name":"benchClusterWrite","type":"e","parammaps":{"k":"' .. run .. "-" .. id .. "-" .. n .. '"}}]}'
  return wrk.format("POST", nil, { ["Content-Type"] = "application/json", ["token"] = token }, body)
end

function response(status, headers, body)
  if status == 200 and body:find('"code":200', 1, true) and body:find("成功执行", 1, true) then
    acked = acked + 1
    if log then log:write(millis(), "\n"); log:flush() end
  else
    failed = failed + 1
  end
end

function done(summary, latency, requests)
  local a, f = 0, 0
  for _, t in ipairs(threads) do
    a = a + t:get("acked")
    f = f + t:get("failed")
  end
  io.write(string.format("acknowledged %d failed %d\n", a, f))
end
