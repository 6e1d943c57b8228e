with Ada.Text_IO;

package body Ada_Sample is
   function "+" (L, R : Vec) return Vec is
   begin
      return (L.X + R.X, L.Y + R.Y);
   end "+";

   function "-" (L, R : Vec) return Vec is
   begin
      return (L.X - R.X, L.Y - R.Y);
   end "-";

   function "*" (L : Vec; R : Integer) return Vec is
   begin
      return (L.X * R, L.Y * R);
   end "*";

   function "/" (L : Vec; R : Integer) return Vec is
   begin
      return (L.X / R, L.Y / R);
   end "/";

   function "mod" (L : Vec; R : Integer) return Vec is
   begin
      return (L.X mod R, L.Y mod R);
   end "mod";

   function "rem" (L : Vec; R : Integer) return Vec is
   begin
      return (L.X rem R, L.Y rem R);
   end "rem";

   function "**" (L : Vec; R : Natural) return Vec is
   begin
      return (L.X ** R, L.Y ** R);
   end "**";

   function "&" (L, R : Vec) return Vec is
   begin
      return (L.X, R.Y);
   end "&";

   function "and" (L, R : Vec) return Vec is
   begin
      return (Integer'Min (L.X, R.X), Integer'Min (L.Y, R.Y));
   end "and";

   function "or" (L, R : Vec) return Vec is
   begin
      return (Integer'Max (L.X, R.X), Integer'Max (L.Y, R.Y));
   end "or";

   function "xor" (L, R : Vec) return Vec is
   begin
      return (L.X - R.X, R.Y - L.Y);
   end "xor";

   function "not" (L : Vec) return Vec is
   begin
      return (-L.X, -L.Y);
   end "not";

   function "abs" (L : Vec) return Integer is
   begin
      return abs L.X + abs L.Y;
   end "abs";

   function "=" (L, R : Vec) return Boolean is
   begin
      return L.X = R.X and then L.Y = R.Y;
   end "=";

   function "<" (L, R : Vec) return Boolean is
   begin
      return L.X < R.X;
   end "<";

   function "<=" (L, R : Vec) return Boolean is
   begin
      return L.X <= R.X;
   end "<=";

   function ">" (L, R : Vec) return Boolean is
   begin
      return L.X > R.X;
   end ">";

   function ">=" (L, R : Vec) return Boolean is
   begin
      return L.X >= R.X;
   end ">=";

   procedure Put (V : Vec) is
   begin
      Ada.Text_IO.Put_Line (Integer'Image (V.X));
   end Put;

   procedure Put (V : Integer) is
   begin
      Ada.Text_IO.Put_Line (Integer'Image (V));
   end Put;

   procedure Put (V : Float) is
   begin
      Ada.Text_IO.Put_Line (Float'Image (V));
   end Put;

   overriding procedure Adjust (C : in out Counter) is
   begin
      C.N := C.N + 1;
   end Adjust;

   overriding procedure Finalize (C : in out Counter) is
   begin
      C.N := 0;
   end Finalize;

   procedure Read_Vec
     (S : not null access Ada.Streams.Root_Stream_Type'Class; V : out Vec) is
   begin
      Integer'Read (S, V.X);
      Integer'Read (S, V.Y);
   end Read_Vec;

   protected body Guard is
      entry Wait when Ready is
      begin
         null;
      end Wait;

      procedure Open is
      begin
         Ready := True;
      end Open;
   end Guard;

   function Outer (N : Integer) return Integer is
      function Inner (M : Integer) return Integer is
      begin
         return M * N;
      end Inner;
      pragma No_Inline (Inner);
   begin
      return Inner (N) + 1;
   end Outer;
end Ada_Sample;
