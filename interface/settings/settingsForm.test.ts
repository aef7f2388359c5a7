import { describe, expect, it } from 'vitest';
import {
  failureText,
  freshPrinter,
  lockMinutesFromField,
  printerPortFromField,
  serverUrlFromField,
  widthFromField,
} from './settingsForm';

describe('the settings form rules', () => {
  it.each([
    // field, typed, stored
    ['port', '', 9100],
    ['port', '0', 9100],
    ['port', 'abc', 9100],
    ['port', '9101', 9101],
    ['port', '70000', 70000],
    ['lock', '', 30],
    ['lock', '0', 30],
    ['lock', 'x', 30],
    ['lock', '-5', 1],
    ['lock', '0.5', 1],
    ['lock', '2.5', 2.5],
    ['lock', '600', 600],
    ['width', '80', 80],
    ['width', '58', 58],
    ['width', '76', 58],
    ['width', '', 58],
    ['server', '  https://shop.test/api/v1 ', 'https://shop.test/api/v1'],
    ['server', 'http://127.0.0.1:8080/api/v1', 'http://127.0.0.1:8080/api/v1'],
  ] as const)('%s field "%s" stores %s', (field, typed, stored) => {
    const rule = {
      port: printerPortFromField,
      lock: lockMinutesFromField,
      width: widthFromField,
      server: serverUrlFromField,
    }[field];
    expect(rule(typed)).toBe(stored);
  });

  it.each([
    ['none', [], { kind: 'none' }],
    ['tcp', ['COM3'], { kind: 'tcp', host: '', port: 9100, width: 58 }],
    ['serial', ['COM3', 'COM5'], { kind: 'serial', port: 'COM3', baudRate: 9600, width: 58 }],
    ['serial', [], { kind: 'serial', port: '', baudRate: 9600, width: 58 }],
  ] as const)('a fresh %s printer with ports %j', (kind, ports, printer) => {
    expect(freshPrinter(kind, ports)).toEqual(printer);
  });

  it.each([
    ['адрес printer:9100 не разрешился', 'адрес printer:9100 не разрешился'],
    [new Error('Connection refused (os error 111)'), 'Connection refused (os error 111)'],
    [42, '42'],
  ])('tells the failure %j as "%s"', (failure, text) => {
    expect(failureText(failure)).toBe(text);
  });
});
