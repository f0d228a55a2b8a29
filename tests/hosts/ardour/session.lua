-- Kestrin in a headless Ardour session (run by ardour7-lua, driven by ardour_session_test.py).
-- A stereo track holds the test signal generator and Kestrin. One run does one step, named by
-- KESTRIN_ARDOUR_STEP:
--   "create": builds the session, sets the plug-in's parameters through Ardour, reads them
--              before and after, and saves;
--   "wet", "ardour-bypass", "our-bypass", "deactivated": loads the saved session, reads the
--              values back (the first time), puts Kestrin in that mode and exports once;
--   "automation": loads it, writes automation of settings.automation.name through Ardour (the
--              saved value, then settings.automation.value from the middle on) and exports.
-- One export a process: Ardour 7.3 sometimes corrupts its heap while exporting headless, more
-- often the more exports one process makes.
-- Everything the driver checks is printed as one line: "VALUE phase control value",
-- "LATENCY samples" (as added; LATENCY_SET once the settings are in), "EXPORT label path". The
-- settings come from the Lua table in the file named by KESTRIN_ARDOUR_SETTINGS.

local step = assert (os.getenv ("KESTRIN_ARDOUR_STEP"), "KESTRIN_ARDOUR_STEP is not set")
local settings = dofile (assert (os.getenv ("KESTRIN_ARDOUR_SETTINGS"), "KESTRIN_ARDOUR_SETTINGS is not set"))
local rate = 48000
local frames = settings.seconds * rate
local session_name = "kestrin-" .. settings.format:lower ()
local session_dir = settings.work .. "/" .. session_name
local export_preset = "6b1c6a0e-3f0e-4d43-9a8e-4b6c2f1d7a10" -- kestrin-float.preset

-- The engine stops before the process ends: exiting with it running leaves its thread inside the
-- plug-in while Ardour's statics are torn down, which crashed about one exit in four (now about
-- one in fifty, where the exporter has already corrupted the heap).
local function quit (code)
	io.stdout:flush ()
	AudioEngine:stop (false)
	os.exit (code)
end

local function fail (message)
	print ("FAIL: " .. message)
	quit (1)
end

local function settle ()
	ARDOUR.LuaAPI.usleep (400000)
end

-- The signal the generator plays, as a file for kestrin-render: the generator's own function.
local function write_dry_signal (path)
	ardour = function () end
	dofile (settings.generator)
	local file = assert (io.open (path, "wb"))
	local bytes = frames * 8
	file:write ("RIFF", string.pack ("<I4", 36 + bytes), "WAVE")
	file:write ("fmt ", string.pack ("<I4I2I2I4I4I2I2", 16, 3, 2, rate, rate * 8, 8, 32))
	file:write ("data", string.pack ("<I4", bytes))
	local chunk = {}
	for n = 0, frames - 1 do
		chunk[#chunk + 1] = string.pack ("<ff", test_signal (n, rate))
		if #chunk == 4096 then
			file:write (table.concat (chunk))
			chunk = {}
		end
	end
	file:write (table.concat (chunk))
	file:close ()
end

local function kestrin_of (session)
	local route = session:route_by_name ("signal")
	if route:isnil () then fail ("the track is missing") end
	local kestrin = route:nth_plugin (1)
	if kestrin:isnil () or kestrin:display_name () ~= "Kestrin" then fail ("Kestrin is not the track's second plug-in") end
	return kestrin
end

local function control (kestrin, name)
	local automatable = kestrin:to_automatable ()
	for parameter in automatable:all_automatable_params ():iter () do
		local found = automatable:automation_control (parameter, false)
		if not found:isnil () and found:name () == name then return found end
	end
	fail ("Ardour has no control named " .. name)
end

local function print_values (kestrin, phase)
	for _, c in ipairs (settings.controls) do
		print (string.format ("VALUE %s %s %.9g", phase, c.name, control (kestrin, c.name):get_value ()))
	end
end

local function set (kestrin, name, value)
	control (kestrin, name):set_value (value, PBD.GroupControlDisposition.NoGroup)
end

-- The exporter stays referenced until the process ends, which it does without collecting it:
-- Ardour 7.3 can free parts of an exporter twice.
local exporters = {}

local function export (session, label)
	local exporter = session:simple_export ()
	exporters[#exporters + 1] = exporter
	if not exporter:set_preset (export_preset) then fail ("Ardour does not know the export preset") end
	exporter:set_folder (settings.work)
	exporter:set_name (label)
	exporter:set_range (0, frames)
	if not (exporter:check_outputs () and exporter:run_export ()) then fail ("the export '" .. label .. "' failed") end
	print ("EXPORT " .. label .. " " .. settings.work .. "/" .. label .. ".wav")
end

local function finish ()
	print ("DONE")
	quit (0)
end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
if backend:isnil () then fail ("no Dummy backend (is hide-dummy-backend 0 in the config?)") end
backend:set_device_name ("Silence")
AudioEngine:set_sample_rate (rate)
if AudioEngine:start (false) ~= 0 then fail ("the audio engine did not start") end

-- Every step can start from a session it did not make (a saved fixture), so each writes the signal.
write_dry_signal (settings.work .. "/dry.wav")

if step == "create" then

	local session = create_session (session_dir, session_name, rate)
	if session == nil then fail ("cannot create the session") end

	local track = session:new_audio_track (2, 2, nil, 1, "signal", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
	local generator = ARDOUR.LuaAPI.new_luaproc (session, "Kestrin Test Signal")
	if generator:isnil () then fail ("Ardour did not find the test signal generator") end
	track:add_processor_by_index (generator, 0, nil, true)

	local kestrin = ARDOUR.LuaAPI.new_plugin (session, "Kestrin", ARDOUR.PluginType[settings.format], "")
	if kestrin:isnil () then fail ("Ardour did not find Kestrin as " .. settings.format) end
	track:add_processor_by_index (kestrin, 1, nil, true)
	settle ()

	print ("LATENCY " .. kestrin:signal_latency ())
	print_values (kestrin, "start")

	for _, c in ipairs (settings.controls) do
		if c.set ~= nil then set (kestrin, c.name, c.set) end
	end
	settle ()
	print_values (kestrin, "set")
	print ("LATENCY_SET " .. kestrin:signal_latency ())
	session:save_state ("", false, false, false, false, false)
	finish ()
end

local session = load_session (session_dir, session_name)
if session == nil then fail ("cannot load the session") end
local kestrin = kestrin_of (session)
settle ()
print_values (kestrin, "reloaded")

if step == "ardour-bypass" then
	-- Ardour's bypass button: the plug-in's own bypass (LV2's enabled port, VST3's bypass parameter).
	kestrin:to_insert ():enable (false)
elseif step == "deactivated" then
	-- Deactivated, the plug-in is out of the signal path and of Ardour's latency sums.
	kestrin:deactivate ()
elseif step == "our-bypass" then
	set (kestrin, settings.bypass.name, settings.bypass.on)
elseif step == "automation" then
	-- As a user draws it: the saved value up to the middle, then a rise over 50 ms to the new one.
	local automated = control (kestrin, settings.automation.name)
	local list = automated:alist ()
	local saved = automated:get_value ()
	local middle = math.floor (frames / 2)
	list:clear_list ()
	list:add (Temporal.timepos_t (0), saved, false, false)
	list:add (Temporal.timepos_t (middle), saved, false, false)
	list:add (Temporal.timepos_t (middle + math.floor (rate / 20)), settings.automation.value, false, false)
	automated:set_automation_state (ARDOUR.AutoState.Play)
	print (string.format ("AUTOMATION %s %.9g %d %.9g", settings.automation.name, saved, middle, settings.automation.value))
elseif step ~= "wet" then
	fail ("unknown step " .. step)
end

settle ()
export (session, step)
finish ()
