import { formatPhone } from '../shell/format';

/**
 * What a telephone field holds: the text entered since the field last started
 * over (`typed`) and what the field shows of it (`shown`).
 */
export interface PhoneEntry {
  typed: string;
  shown: string;
}

// A telephone number holds at most 11 digits with its country code or its
// leading 8; keys beyond that are ignored.
const mostDigits = 11;

function digitCount(text: string): number {
  return text.replace(/[^0-9]/g, '').length;
}

// Only the beginning of a number in international form so far: "+", "+7".
const openingPlus = /^\s*\+[^0-9]*[0-9]?[^0-9]*$/;

function entryOf(typed: string, keepOpening: boolean): PhoneEntry {
  const shown = formatPhone(typed);
  if (shown !== '') return { typed, shown };
  if (keepOpening && openingPlus.test(typed)) {
    return { typed, shown: `+${typed.replace(/[^0-9]/g, '')}` };
  }
  return { typed: '', shown: '' };
}

/** The entry of a text that arrives whole: a stored or given value. */
export function phoneEntryOf(text: string | null | undefined): PhoneEntry {
  const shown = formatPhone(text);
  return { typed: shown, shown };
}

/**
 * The entry after the field's text became `value`. Characters added at the
 * end of what the field shows (keys typed one by one, or text pasted at the
 * end) join what was entered before, and the whole is formatted as one text:
 * typing "+7 701 111 22 33" or "8 701 111 22 33" key by key gives the number
 * that pasting it gives. Any other edit (a deletion, a change inside the
 * text) starts over from the field's new text.
 */
export function editPhoneEntry(entry: PhoneEntry, value: string, atEnd: boolean): PhoneEntry {
  const appended =
    atEnd && value.length > entry.shown.length && value.startsWith(entry.shown)
      ? value.slice(entry.shown.length)
      : null;
  if (appended === null) return entryOf(value, false);
  const typed = entry.typed + appended;
  if (digitCount(typed) > mostDigits) return entry;
  return entryOf(typed, true);
}
