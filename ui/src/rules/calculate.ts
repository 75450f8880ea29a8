// The agent's arithmetic: a small recursive-descent parser over + - * / and brackets, never
// `eval`. Commas are removed first (thousands separators); positions in the errors count
// characters of that text from 1, and the expression is quoted as the model gave it.
import { roundMoney } from '../frame/money';

export type Calculation = { expression: string; value: number; rounded: number } | { expression: string; error: string };

// Deeper nesting than this is answered as an error instead of exhausting the stack.
export const maxNesting = 200;

class CalculationError extends Error {
  constructor(
    readonly what: string,
    readonly position: number,
  ) {
    super(what);
  }
}

class Parser {
  private at = 0;
  private depth = 0;

  constructor(private readonly text: string) {}

  parse(): number {
    const value = this.expression();
    this.skipSpace();
    if (this.at < this.text.length) this.fail('Unexpected character');
    return value;
  }

  private fail(what: string, at = this.at): never {
    throw new CalculationError(what, at + 1);
  }

  private skipSpace(): void {
    while (this.at < this.text.length && /\s/.test(this.text[this.at])) this.at += 1;
  }

  private peek(): string {
    this.skipSpace();
    return this.text[this.at] ?? '';
  }

  private finite(value: number, at: number): number {
    if (!Number.isFinite(value)) this.fail('Result is not a finite number', at);
    return value;
  }

  private expression(): number {
    let value = this.term();
    for (let operator = this.peek(); operator === '+' || operator === '-'; operator = this.peek()) {
      this.at += 1;
      this.skipSpace();
      const start = this.at;
      const right = this.term();
      value = this.finite(operator === '+' ? value + right : value - right, start);
    }
    return value;
  }

  private term(): number {
    let value = this.factor();
    for (let operator = this.peek(); operator === '*' || operator === '/'; operator = this.peek()) {
      this.at += 1;
      this.skipSpace();
      const start = this.at;
      const right = this.factor();
      if (operator === '/' && right === 0) this.fail('Division by zero', start);
      value = this.finite(operator === '*' ? value * right : value / right, start);
    }
    return value;
  }

  private factor(): number {
    const next = this.peek();
    if (next === '-' || next === '+' || next === '(') {
      if (this.depth >= maxNesting) this.fail('Expression is nested too deeply');
      this.depth += 1;
      this.at += 1;
      const value = next === '(' ? this.bracketed() : next === '-' ? -this.factor() : this.factor();
      this.depth -= 1;
      return value;
    }
    return this.number();
  }

  private bracketed(): number {
    const value = this.expression();
    if (this.peek() !== ')') this.fail('Expected )');
    this.at += 1;
    return value;
  }

  private number(): number {
    const start = this.at;
    let end = start;
    while (end < this.text.length && /[\d.]/.test(this.text[end])) end += 1;
    const literal = this.text.slice(start, end);
    const match = /^(?:\d+(?:\.\d+)?|\.\d+)/.exec(literal);
    if (!match) this.fail(start < this.text.length && !'+-*/().'.includes(this.text[start]) ? 'Unexpected character' : 'Expected a number');
    this.at = start + match[0].length;
    return this.finite(Number(match[0]), start);
  }
}

// One expression's entry: its value and the value rounded to cents, or the error.
export function calculateOne(expression: string): Calculation {
  const text = expression.replace(/,/g, '');
  try {
    const value = new Parser(text).parse();
    return { expression, value, rounded: roundMoney(value) };
  } catch (failure) {
    if (!(failure instanceof CalculationError)) throw failure;
    return { expression, error: `${failure.what} at position ${failure.position} in "${expression}"` };
  }
}

export function calculateAll(expressions: readonly string[]): { results: Calculation[] } {
  return { results: expressions.map(calculateOne) };
}
