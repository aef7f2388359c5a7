import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  Button,
  Field,
  Keypad,
  PhoneInput,
  Sheet,
  TextInput,
  WaitNote,
  avatarColor,
  avatarInitial,
} from '.';

afterEach(cleanup);

describe('avatar', () => {
  it.each([
    ['abc', 'bg-emerald-600', 'A'], // h = 96354
    ['', 'bg-sky-600', '?'],
    [' anna', 'bg-sky-600', 'A'], // the space counts in the hash, not in the initial
    ['дана', 'bg-fuchsia-600', 'Д'],
  ])('%j: %s, %j', (name, colour, initial) => {
    expect(avatarColor(name)).toBe(colour);
    expect(avatarInitial(name)).toBe(initial);
  });
});

describe('Button', () => {
  it('while loading cannot be pressed, announces busy and shows the spinner before its label', () => {
    const pressed = vi.fn();
    render(
      <Button loading onClick={pressed}>
        Оплатить
      </Button>,
    );
    const button = screen.getByRole<HTMLButtonElement>('button');
    fireEvent.click(button);
    expect(pressed).not.toHaveBeenCalled();
    expect(button.disabled).toBe(true);
    expect(button.getAttribute('aria-busy')).toBe('true');
    expect(button.firstElementChild?.getAttribute('role')).toBe('status');
    expect(button.textContent).toBe('Оплатить');
  });

  it('is a plain button unless asked to submit', () => {
    render(<Button>Войти</Button>);
    expect(screen.getByRole('button').getAttribute('type')).toBe('button');
  });
});

describe('Field', () => {
  it('shows the error in place of the hint', () => {
    render(
      <Field label="Код" hint="Шесть цифр" error="Код состоит из шести цифр" htmlFor="code">
        <TextInput id="code" invalid />
      </Field>,
    );
    expect(screen.queryByText('Шесть цифр')).toBeNull();
    expect(screen.getByText('Код состоит из шести цифр')).toBeTruthy();
    expect(screen.getByLabelText('Код').getAttribute('aria-invalid')).toBe('true');
  });
});

describe('PhoneInput', () => {
  const field = () => screen.getByTestId<HTMLInputElement>('phone');

  it('uncontrolled: formats its default, every edit, and returns to the default on a form reset', () => {
    const changed = vi.fn();
    render(
      <form>
        <PhoneInput
          label="Телефон"
          testId="phone"
          defaultValue="87011234567"
          onValueChange={changed}
        />
      </form>,
    );
    expect(field().value).toBe('+7 701 123 45 67');

    fireEvent.change(field(), { target: { value: '777 12' } });
    expect(field().value).toBe('+7 777 12');
    expect(changed).toHaveBeenLastCalledWith('+7 777 12');

    act(() => field().form!.reset());
    expect(field().value).toBe('+7 701 123 45 67');
  });

  it('uncontrolled: takes a new default', () => {
    const { rerender } = render(<PhoneInput testId="phone" defaultValue="7011234567" />);
    fireEvent.change(field(), { target: { value: '777' } });
    rerender(<PhoneInput testId="phone" defaultValue="7770001122" />);
    expect(field().value).toBe('+7 777 000 11 22');
  });

  it('controlled: shows only what the owner passes back', () => {
    const changed = vi.fn();
    function Owner() {
      const [phone, setPhone] = useState('7011234567');
      return (
        <form>
          <PhoneInput
            testId="phone"
            value={phone}
            onValueChange={(next) => {
              changed(next);
              if (next.length <= 9) setPhone(next);
            }}
          />
        </form>
      );
    }
    render(<Owner />);
    expect(field().value).toBe('+7 701 123 45 67');

    fireEvent.change(field(), { target: { value: '+7 701 123 45 6' } });
    expect(changed).toHaveBeenLastCalledWith('+7 701 123 45 6');
    expect(field().value).toBe('+7 701 123 45 67');

    fireEvent.change(field(), { target: { value: '777' } });
    expect(field().value).toBe('+7 777');

    act(() => field().form!.reset());
    expect(field().value).toBe('+7 777');
  });

  /** Types `text` into the field one key at a time, each key at the end of the text. */
  function typeKeys(text: string): string[] {
    return [...text].map((key) => {
      fireEvent.change(field(), { target: { value: field().value + key } });
      return field().value;
    });
  }

  it.each([
    '+7 701 111 22 33',
    '8 701 111 22 33',
    '+77011112233',
    '87011112233',
    '77011112233',
    '7011112233',
    '+7 (701) 111-22-33',
  ])('typed key by key, %s gives the number that pasting it gives', (text) => {
    const changed = vi.fn();
    function Owner() {
      const [phone, setPhone] = useState('');
      return (
        <PhoneInput
          testId="phone"
          value={phone}
          onValueChange={(next) => {
            changed(next);
            setPhone(next);
          }}
        />
      );
    }
    render(<Owner />);
    typeKeys(text);
    expect(field().value).toBe('+7 701 111 22 33');
    expect(changed).toHaveBeenLastCalledWith('+7 701 111 22 33');
    cleanup();

    render(<PhoneInput testId="phone" />);
    fireEvent.change(field(), { target: { value: text } });
    expect(field().value).toBe('+7 701 111 22 33');
  });

  it('shows the opening "+" and "+7" as typed, a first 8 as a national digit, and ignores keys after a whole number', () => {
    const changed = vi.fn();
    render(<PhoneInput testId="phone" onValueChange={changed} />);
    expect(typeKeys('+7 7')).toEqual(['+', '+7', '+7', '+7 7']);
    expect(changed.mock.calls.map(([text]) => text)).toEqual(['', '', '', '+7 7']);
    cleanup();

    render(<PhoneInput testId="phone" />);
    expect(typeKeys('8701')).toEqual(['+7 8', '+7 87', '+7 870', '+7 870 1']);
    typeKeys('1112233');
    expect(field().value).toBe('+7 701 111 22 33');
    typeKeys('44');
    expect(field().value).toBe('+7 701 111 22 33');

    // An edit inside the text starts over from what the field shows.
    fireEvent.change(field(), { target: { value: '+7 701 111 22 3' } });
    expect(field().value).toBe('+7 701 111 22 3');
    typeKeys('9');
    expect(field().value).toBe('+7 701 111 22 39');
  });

  it('controlled with null shows an empty field', () => {
    render(<PhoneInput testId="phone" value={null} defaultValue="7011234567" />);
    expect(field().value).toBe('');
  });
});

describe('Sheet', () => {
  function open() {
    const closed = vi.fn();
    render(
      <Sheet title="Покупатель" onClose={closed} testId="sheet">
        <input aria-label="Поиск" />
      </Sheet>,
    );
    return closed;
  }

  it('closes on Escape, also from inside its input', () => {
    const closed = open();
    fireEvent.keyDown(screen.getByLabelText('Поиск'), { key: 'Escape' });
    expect(closed).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['the backdrop', () => screen.getByTestId('sheet'), 1],
    ['the close button', () => screen.getByRole('button', { name: 'Покупатель' }), 1],
    ['the panel', () => screen.getByRole('dialog'), 0],
    ['an input in the panel', () => screen.getByLabelText('Поиск'), 0],
  ])('a click on %s closes it %i time(s)', (_, target, times) => {
    const closed = open();
    fireEvent.click(target());
    expect(closed).toHaveBeenCalledTimes(times);
  });

  it('stops listening for Escape once it is gone', () => {
    const closed = open();
    cleanup();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(closed).not.toHaveBeenCalled();
  });
});

describe('Keypad', () => {
  it('hands "00" over as one key', () => {
    const digit = vi.fn();
    render(<Keypad onDigit={digit} onBackspace={() => {}} onClear={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: '00' }));
    expect(digit.mock.calls).toEqual([['00']]);
  });
});

describe('WaitNote', () => {
  afterEach(() => vi.useRealTimers());

  it('says nothing for a quick step, its text once a step has lasted a second, and goes with the step', () => {
    vi.useFakeTimers();
    const note = () => screen.queryByRole('status')?.textContent ?? null;
    const { rerender } = render(<WaitNote text="Ждём ответа" />);
    act(() => vi.advanceTimersByTime(999));
    expect(note()).toBeNull();
    // A step that ends before the second is up says nothing, and the next one waits afresh.
    rerender(<WaitNote text="" />);
    rerender(<WaitNote text="Ждём ответа" />);
    act(() => vi.advanceTimersByTime(999));
    expect(note()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(note()).toBe('Ждём ответа');
    rerender(<WaitNote text="" />);
    expect(note()).toBeNull();
    rerender(<WaitNote text="Ждём ответа" />);
    expect(note()).toBeNull();
  });
});
