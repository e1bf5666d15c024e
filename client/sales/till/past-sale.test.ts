// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { entities } from '../../app/features';
import { pastSale, recentSales } from './past-sale';
import { product, tillFixture } from './testing';

describe('a past sale read back for a reprint', () => {
  it('gives the receipt the charged sale had, but for the cash handed over', async () => {
    const f = await tillFixture(entities, {
      loyalty: { enabled: true, point_value: 0.1 },
      currencies: [
        { code: 'LYD', rate: 1, base: true, default: true },
        { code: 'USD', rate: 5 },
      ],
    });
    const huda = {
      uuid: 'c1',
      name: 'Huda',
      phone: '0911',
      whatsapp_number: null,
      email: null,
      wallet_balance: 0,
      loyalty_points: 100,
    };
    await f.db.execute(
      "INSERT INTO clients (uuid, name, phone, local_updated_at) VALUES ('c1', 'Huda', '0911', '2024-01-01T00:00:00Z')",
    );
    f.till.addProduct(await product({ name: 'Tea', price: 50 }), 2);
    f.till.addProduct(await product({ name: 'Rice', price: 25, unit: 'kg' }), 0.75);
    f.till.setSaleCurrency('USD');
    Object.assign(f.till.cart, { discount: 10, discountType: 'percentage', tendered: 100 });
    await f.till.setClient(huda);
    f.till.cart.redeemPoints = 20;
    const sold = await f.till.chargeSale();

    const again = await pastSale(f.db, sold.uuid);
    expect(again).toMatchObject({
      reference: sold.reference,
      subtotal: sold.subtotal,
      discount: sold.discount,
      tax: sold.tax,
      total: sold.total,
      pointsUsed: 20,
      pointsValue: sold.pointsValue,
      method: 'cash',
      tendered: null,
      change: 0,
      client: { name: 'Huda' },
      currency: 'USD',
      offline: true,
    });
    expect(sold.pointsValue).toBeGreaterThan(0);
    expect(again?.lines).toEqual(
      sold.lines.map((l) => ({ name: l.name, quantity: l.quantity, unit_price: l.unit_price })),
    );
    expect(new Date(again!.soldAt).getTime()).not.toBeNaN();

    expect(await recentSales(f.db)).toEqual([
      {
        uuid: sold.uuid,
        reference: sold.reference,
        day: expect.any(String),
        method: 'cash',
        total: sold.total,
        currency: 'USD',
        offline: true,
      },
    ]);
  });

  it('is null for a document that is no till sale', async () => {
    const f = await tillFixture(entities);
    await f.db.execute(
      "INSERT INTO invoices (uuid, client_uuid, due_date, items_json, local_updated_at) VALUES ('i1', 'c', '2024-01-01', '[]', '2024-01-01T00:00:00Z')",
    );
    expect(await pastSale(f.db, 'i1')).toBeNull();
    expect(await pastSale(f.db, 'missing')).toBeNull();
  });
});
