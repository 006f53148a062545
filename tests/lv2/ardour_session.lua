-- For host_smoke.sh: Ardour's headless session tool makes a session on the running
-- JACK server, puts Velvane on a MIDI track as its instrument, lets the track's input
-- through (the probe plays into it) and keeps the session running for a while.
assert(AudioEngine:set_backend("JACK", "", ""), "no JACK backend")
assert(AudioEngine:start() == 0, "the engine does not start")
local dir = os.getenv("SMOKE_SESSION_DIR")
assert(create_session(dir, "velvane", tonumber(os.getenv("SMOKE_RATE"))), "no session")
local velvane = ARDOUR.LuaAPI.new_plugin_info("https://example.org/machines/lv2/velvane",
                                              ARDOUR.PluginType.LV2)
assert(not velvane:isnil(), "Velvane is not found")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, velvane, nil, nil, 1, "Velvane",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front()
assert(track:nth_plugin(0):display_name() == "Velvane", "Velvane is not the instrument")
track:to_track():monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput,
                                                 PBD.GroupControlDisposition.NoGroup)
print("velvane track ready")
for _ = 1, 240 do ARDOUR.LuaAPI.usleep(250000) end
