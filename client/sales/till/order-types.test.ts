import { afterAll, describe, expect, it } from 'vitest';
import { applyLanguage, translate } from '../../shell';
import { orderTypeLabel } from './order-types';

afterAll(() => applyLanguage('ar'));

describe('order types', () => {
  it('name a delivery order apart from goods delivered to stock', () => {
    applyLanguage('ar');
    expect(orderTypeLabel('delivery')).toBe('توصيل');
    expect(translate('Delivery')).toBe('توريد');
    expect(orderTypeLabel('pickup')).toBe('استلام');
    applyLanguage('en');
    expect(['sale', 'pickup', 'delivery'].map((type) => orderTypeLabel(type as 'sale'))).toEqual([
      'Regular sale',
      'Pickup',
      'Delivery',
    ]);
  });
});
