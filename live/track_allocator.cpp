/*
 * Orders tracks by one running clock: NoteOn and Free both stamp since, so the smallest stamp
 * marks the longest idle track or the oldest note. The freeing methods only update this table and
 * report tracks; sending releases is left to the caller.
 */
#include "track_allocator.h"

namespace live {

TrackAllocator::TrackAllocator(uint32_t trackMask) : mask_(trackMask) {}

int TrackAllocator::NoteOn(int note) {
    int chosen = -1;
    int idle = -1;
    int oldest = -1;
    for (int track = 0; track < machines::kMaxTracks && chosen < 0; ++track) {
        if (!Usable(track)) continue;
        const Track& t = tracks_[track];
        if (t.note == note) {
            chosen = track;
        } else if (t.note < 0) {
            // The strict comparison keeps the lowest track on a tie, as among unused tracks, whose
            // stamps are all 0.
            if (idle < 0 || t.since < tracks_[idle].since) idle = track;
        } else if (oldest < 0 || t.since < tracks_[oldest].since) {
            oldest = track;
        }
    }
    if (chosen < 0) chosen = idle >= 0 ? idle : oldest;
    if (chosen < 0) return -1;
    Track& t = tracks_[chosen];
    t.note = static_cast<int16_t>(note);
    // A key struck again is down, so PedalUp must no longer free its track.
    t.pedal = false;
    t.since = ++clock_;
    return chosen;
}

int TrackAllocator::NoteOff(int note, bool pedalDown) {
    for (int track = 0; track < machines::kMaxTracks; ++track) {
        Track& t = tracks_[track];
        // Skips a note the pedal already holds; only PedalUp, ReleaseAll or a new note changes it.
        if (!Usable(track) || t.note != note || t.pedal) continue;
        if (pedalDown) {
            t.pedal = true;
            return -1;
        }
        Free(track);
        return track;
    }
    return -1;
}

int TrackAllocator::PedalUp(int* tracks) {
    int count = 0;
    for (int track = 0; track < machines::kMaxTracks; ++track) {
        if (tracks_[track].note >= 0 && tracks_[track].pedal) {
            Free(track);
            tracks[count++] = track;
        }
    }
    return count;
}

int TrackAllocator::ReleaseAll(int* tracks) {
    int count = 0;
    for (int track = 0; track < machines::kMaxTracks; ++track) {
        if (tracks_[track].note >= 0) {
            Free(track);
            tracks[count++] = track;
        }
    }
    return count;
}

void TrackAllocator::Free(int track) {
    tracks_[track].note = -1;
    tracks_[track].pedal = false;
    tracks_[track].since = ++clock_;
}

}  // namespace live
