ardour {
	["type"]    = "dsp",
	name        = "Kestrin Test Signal",
	category    = "Utility",
	license     = "GPL-3.0-or-later",
	author      = "Tarnwick Audio",
	description = [[A fixed stereo signal for Kestrin's host tests: it starts each time the transport starts rolling, and is silence while the transport stands.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local rate = 48000
local position = 0
local rolling = false

function dsp_init (sample_rate)
	rate = sample_rate
end

-- Sample n (from 0) of the signal, left and right: tones that the saturation colours, the
-- right one swelling twice a second. The test writes the same samples to a file with this
-- function, so keep it free of state.
function test_signal (n, sample_rate)
	local t = n / sample_rate
	local left = 0.5 * math.sin (2 * math.pi * 220 * t) + 0.25 * math.sin (2 * math.pi * 3170 * t)
	local swell = 0.55 + 0.45 * math.sin (2 * math.pi * 2 * t)
	local right = swell * (0.4 * math.sin (2 * math.pi * 110 * t) + 0.2 * math.sin (2 * math.pi * 1320 * t))
	return left, right
end

function dsp_run (ins, outs, n_samples)
	local now_rolling = Session:transport_rolling ()
	if now_rolling and not rolling then
		position = 0
	end
	rolling = now_rolling

	local left, right = {}, {}
	for i = 1, n_samples do
		if rolling then
			left[i], right[i] = test_signal (position, rate)
			position = position + 1
		else
			left[i], right[i] = 0, 0
		end
	end
	outs[1]:set_table (left, n_samples)
	outs[2]:set_table (right, n_samples)
end
