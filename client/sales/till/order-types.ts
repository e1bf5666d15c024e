import { translatable, translate } from '../../shell';

export type OrderType = 'sale' | 'pickup' | 'delivery';

// A delivery order has its own key: "Delivery" alone is also the stock
// reason (goods delivered to the shop), which Arabic words differently.
const LABELS = translatable({ sale: 'Regular sale', pickup: 'Pickup', delivery: 'order.delivery' });

export function orderTypeLabel(type: OrderType): string {
  return translate(LABELS[type]);
}
