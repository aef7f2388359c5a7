import { describe, expect, it } from 'vitest';
import { cn } from './cn';

describe('cn', () => {
  it.each([
    [['px-3 text-sm', 'px-2 text-muted-foreground'], 'text-sm px-2 text-muted-foreground'],
    [['text-xs', 'text-muted-foreground-1'], 'text-xs text-muted-foreground-1'],
    [['border', 'border-line-2'], 'border border-line-2'],
    [['bg-primary hover:bg-primary-hover', 'bg-layer'], 'hover:bg-primary-hover bg-layer'],
    [['h-9', false, null, undefined, '', 'h-12'], 'h-12'],
  ])('%j gives %j', (parts, classes) => {
    expect(cn(...parts)).toBe(classes);
  });
});
